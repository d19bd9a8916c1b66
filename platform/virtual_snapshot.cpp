// The picture on an emulated device, read from its memory as the stored field values.
#include <vector>

#include "platform/png_file.h"
#include "platform/screen_pixels.h"
#include "platform/virtual_framebuffers.h"

namespace platform {

int VirtualFramebuffers::write_snapshot(const char* path, std::string* error) const {
    if (last_mapped_ < 0) {
        if (error) *error = "no virtual framebuffer has been mapped";
        return -1;
    }
    const VirtualDevice& device = *devices_[static_cast<size_t>(last_mapped_)];
    const fb_var_screeninfo& var = device.var;
    unsigned bytes = (var.bits_per_pixel + 7) / 8;
    // The window the device shows: the visible size at the panned offset.
    uint64_t first = static_cast<uint64_t>(var.xoffset) * bytes;
    uint64_t row = static_cast<uint64_t>(var.xres) * bytes;
    uint64_t stride = device.fix.line_length;
    if (bytes == 0 || bytes > 4 || var.xres == 0 || var.yres == 0 || first + row > stride ||
        stride * (uint64_t{var.yoffset} + var.yres) > device.memory.size()) {
        if (error) *error = "virtual framebuffer mode does not fit its memory";
        return -1;
    }
    std::vector<uint8_t> rgb;
    screen_to_rgb(var, device.memory.data() + var.yoffset * stride + first, stride, &rgb);
    return write_rgb_png(path, var.xres, var.yres, rgb.data(), error);
}

}  // namespace platform
