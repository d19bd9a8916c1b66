#include "driver/screen_snapshot.h"

#include <string>
#include <vector>

#include "pixel/dither.h"
#include "runtime/snapshot_hook.h"

namespace {

// The last frame drawn, in copies of its planes as they were mapped (same strides and lines).
struct kept_frame {
    bool valid = false;
    frame_image_shortcuts layout{};
    frame_picture picture;
    std::vector<uint8_t> planes[3];
    frame_converter convert = nullptr;
    fb_var_screeninfo var{};
    dither_checkpoint dither;
};

kept_frame g_kept;

uint8_t* keep_plane(std::vector<uint8_t>* copy, const uint8_t* plane, uint16_t last_line,
                    uint16_t stride) {
    copy->assign(plane, plane + (static_cast<size_t>(last_line) + 1) * stride);
    return copy->data();
}

}  // namespace

void snapshot_keep(const frame_picture& picture, frame_converter convert,
                   const fb_var_screeninfo& var) {
    kept_frame& k = g_kept;
    k.layout = *picture.layout;
    k.picture = picture;
    k.picture.layout = &k.layout;
    k.picture.y = keep_plane(&k.planes[0], picture.y, k.layout.y_last_line, k.layout.y_stride);
    k.picture.u = keep_plane(&k.planes[1], picture.u, k.layout.u_last_line, k.layout.u_stride);
    k.picture.v = keep_plane(&k.planes[2], picture.v, k.layout.v_last_line, k.layout.v_stride);
    k.convert = convert;
    k.var = var;
    dither_checkpoint_save(&k.dither);
    k.valid = true;
}

int snapshot_screen(vexa_screen_image* image, std::string* reason) {
    const kept_frame& k = g_kept;
    if (!k.valid) {
        *reason = "no frame has been drawn yet";
        return -1;
    }
    const uint32_t bytes = (k.var.bits_per_pixel + 7) / 8;
    image->var = k.var;
    image->line_length = k.var.xres * bytes;
    // Black where the frame does not reach, as the device is after it was opened.
    image->pixels.assign(static_cast<size_t>(image->line_length) * k.var.yres, 0);
    // The frame's own dither, then the display loop's again: its next frame is not disturbed.
    dither_checkpoint current;
    dither_checkpoint_save(&current);
    dither_checkpoint_load(k.dither);
    draw_picture(k.convert, k.picture, image->pixels.data(), k.var.xres, k.var.yres,
                 image->line_length);
    dither_checkpoint_load(current);
    return 0;
}
