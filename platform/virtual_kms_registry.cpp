// The process's emulated cards for --virtual-kms and its snapshot.
#include <cstdio>

#include "platform/drm_seam.h"
#include "platform/virtual_kms.h"

namespace platform {
namespace {

VirtualKms& process_cards() {
    // Nothing in the process reads the calls back; log=PATH writes them out for the tests.
    static VirtualKms cards;
    static const bool unkept = [] {
        cards.keep_log(false);
        return true;
    }();
    (void)unkept;
    return cards;
}

}  // namespace

int add_virtual_kms(const char* spec, std::string* error) {
    if (process_cards().add(spec, error) < 0) return -1;
    set_drm_seam(&process_cards());
    return 0;
}

bool virtual_kms_in_use() { return dynamic_cast<VirtualKms*>(&drm_seam()) != nullptr; }

int write_virtual_kms_snapshot(const char* path) {
    auto* cards = dynamic_cast<VirtualKms*>(&drm_seam());
    std::string error = "no virtual KMS card in use";
    if (!cards || cards->write_snapshot(path, &error, true) != 0) {
        std::fprintf(stderr, "Warning: snapshot not written, %s\n", error.c_str());
        return -1;
    }
    return 0;
}

}  // namespace platform
