#include "runtime/memory_lock.h"

#include <sys/mman.h>

#include <cerrno>

#ifndef MCL_ONFAULT
#define MCL_ONFAULT 4  // older C library headers; the kernel decides whether it knows it
#endif

int vexa_lock_memory(int (*lock_all)(int flags)) {
    if (lock_all(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0) return 0;
    if (errno != EINVAL) return -1;
    return lock_all(MCL_CURRENT | MCL_FUTURE) == 0 ? 0 : -1;
}
