// Taken records with any content, as a killed run's metadata directory may hold them: parsed,
// given back to an emulated device when they pass, and that device then opened for page flipping,
// whose first step copies the page the mode says is shown.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fbdev/fbdev_state.h"
#include "fbdev/vsync.h"
#include "platform/taken_record.h"
#include "platform/virtual_framebuffers.h"

namespace {

platform::VirtualFramebuffers& devices() {
    static platform::VirtualFramebuffers* emulated = [] {
        auto* made = new platform::VirtualFramebuffers;
        if (made->add("64x48x16,vyres=96,direct,fbcon") != 0) std::abort();
        platform::set_seam(made);
        return made;
    }();
    return *emulated;
}

// The flip set-up on the device's memory, as an open with vsync=2 runs it for `mode`; skipped
// when the open would have failed to map that much.
void open_for_flipping(platform::VirtualDevice& device, const fb_var_screeninfo& mode) {
    const uint64_t length = uint64_t{device.fix.line_length} * mode.yres_virtual;
    if (length == 0 || length > device.memory.size()) return;
    fbdev_fix = device.fix;
    fbdev_var = mode;
    fbdev_map = device.memory.data();
    fbdev_map_length = length;
    fbdev_fd = 3;
    vsync_setting = vsync_flip;
    choose_vsync_mode();
    fbdev_last_notes.clear();
    vsync_forget_device();
    fbdev_fd = -1;
    fbdev_map = nullptr;
    fbdev_map_length = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::VirtualFramebuffers& seam = devices();
    platform::VirtualDevice& device = seam.device(0);
    static const fb_var_screeninfo initial = device.var;
    device.var = initial;

    platform::TakenState record;
    if (platform::taken_parse_record(data, size, &record, nullptr) != 0) return 0;
    platform::taken_give_back_record(record, "/dev/fb0", nullptr);
    seam.clear_log();
    // Whatever the record left on the device, and what it says unchecked (a device may say as
    // much): neither may take the copy outside the mapping.
    open_for_flipping(device, device.var);
    open_for_flipping(device, record.mode);
    return 0;
}
