/*
 * Builds the driver_program for vexa_out_kms and runs driver_main with it. The program carries the
 * KMS output and a --virtual-kms switch that adds emulated cards. Its --restore first does the
 * runtime's give-back, then puts back a CRTC that a killed run recorded in the metadata directory.
 */
#include "driver/kms_program.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/crtc_record_file.h"
#include "driver/driver_main.h"
#include "driver/video_output.h"
#include "kms/card_choice.h"
#include "kms/crtc_record.h"
#include "runtime/runtime_api.h"

namespace {

int handle_switch(char* arg) {
    // Any other switch gives 0: it is not one of this program's.
    if (std::strcmp(arg, "virtual-kms") != 0) return 0;
    char* value = vexa_next_arg();
    // The switch takes the next argument as its spec; with none there it is malformed.
    if (value == nullptr) return -1;
    std::string reason;
    if (kms::add_virtual_card(value, &reason) != 0) {
        std::fprintf(stderr, "--virtual-kms %s: %s\n", value, reason.c_str());
        return -1;
    }
    return 1;
}

// The runtime's give-back (console, instance lock, status), then the CRTC a killed run left.
int restore() {
    // When the runtime cannot give its part back, the CRTC is left as it is.
    if (vexa_restore_left_over() != 0) return 1;
    // With no metadata directory there is no record path to look at, which counts as a failure.
    if (vexa_file_metadir == nullptr) return 1;
    const std::string path = crtc_record_path(vexa_file_metadir);
    kms::CrtcRecord record;
    if (read_crtc_record(path, &record) != 0) {
        // A record cut short or of another build cannot be trusted with a device.
        ::unlink(path.c_str());
        // An unreadable record leaves nothing to put back, so the restore is done.
        return 0;
    }
    std::string error;
    if (kms::restore_crtc(record, &error) != kms::KmsStatus::ok) {
        std::fprintf(stderr, "Could not put the display of %s back: %s\n", record.device,
                     error.c_str());
        // The record stays on failure, so a later --restore can try again.
        return 1;
    }
    std::fprintf(stderr, "Put the display of %s back\n", record.device);
    ::unlink(path.c_str());
    return 0;
}

const char kHelp[] =
    " --virtual-kms <spec>     emulate a DRM/KMS card: conn=NAME[:STATUS][:WxH[@R][*][!]+...]\n"
    "                          [,formats=xrgb8888+rgb565][,pci=BUSID][,held]\n"
    "                          [,fail=CALL[@AFTER][:ERRNO]][,log=PATH]; repeat for card1, ...\n";

}  // namespace

int kms_driver_main(int argc, char** argv) {
    driver_program program{"vexa_out_kms", "Linux DRM/KMS output driver"};
    program.output = &kms_video_output();
    program.handle_switch = handle_switch;
    program.help = kHelp;
    program.restore = restore;
    return driver_main(argc, argv, program);
}
