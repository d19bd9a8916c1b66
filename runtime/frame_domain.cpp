// The frame domain as the driver starts it: joining it opens the instance's files, and both
// joining and the access cache are points a test build can make fail.
#include "frames/access_cache.h"
#include "frames/cnb_domain.h"
#include "runtime/fault_points.h"
#include "runtime/runtime_api.h"
#include "runtime/runtime_internal.h"

int vexa_join_cnb_domain() {
    if (vexa_fault("cnb")) return -1;
    cnb_domain_join();
    vexa_open_instance();
    return 0;
}

vexa_global_access_cache* vexa_global_access_cache_create() {
    if (vexa_fault("cache")) return nullptr;
    return access_cache_new();
}
