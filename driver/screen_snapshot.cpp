#include "driver/screen_snapshot.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pixel/dither.h"
#include "runtime/runtime_api.h"
#include "runtime/snapshot_hook.h"

namespace {

// The last frame drawn: where its planes lie in the frame buffers the runtime keeps, or copies of
// them as they were mapped (same strides and lines).
struct kept_frame {
    bool valid = false;
    frame_image_shortcuts layout{};
    frame_picture picture;
    bool by_reference = false;
    snapshot_frame_planes source;
    std::vector<uint8_t> planes[3];
    frame_converter convert = nullptr;
    fb_var_screeninfo var{};
    dither_checkpoint dither;
    bool in_view = false;  // drawn at (x, y) inside bars
    bar_layout bars{};
    uint32_t x = 0, y = 0;
};

kept_frame g_kept;
snapshot_frame_planes g_frame;  // the frame being drawn
bool g_frame_kept = false;

// Exactly the bytes the converters read: rows lines `stride` apart, the last one row_bytes long
// (a view's picture may start inside a plane, so more could run past its end).
uint8_t* keep_plane(std::vector<uint8_t>* copy, const uint8_t* plane, uint32_t rows,
                    uint32_t stride, uint32_t row_bytes) {
    if (rows == 0 || row_bytes == 0)
        copy->clear();
    else
        copy->assign(plane, plane + size_t{rows - 1} * stride + row_bytes);
    return copy->data();
}

}  // namespace

void snapshot_frame_is(const snapshot_frame_planes& planes) {
    g_frame = planes;
    g_frame_kept = false;
}

bool snapshot_frame_kept() {
    const bool kept = g_frame_kept;
    g_frame_kept = false;
    g_frame = snapshot_frame_planes{};
    return kept;
}

void snapshot_keep(const frame_picture& picture, frame_converter convert,
                   const fb_var_screeninfo& var, const bar_layout* bars, uint32_t x, uint32_t y) {
    kept_frame& k = g_kept;
    k.layout = *picture.layout;
    k.picture = picture;
    k.picture.layout = &k.layout;
    k.by_reference = picture.y == g_frame.mapped[0] && picture.u == g_frame.mapped[1] &&
                     picture.v == g_frame.mapped[2] && picture.y != nullptr;
    if (k.by_reference) {
        k.source = g_frame;
        for (std::vector<uint8_t>& plane : k.planes) std::vector<uint8_t>().swap(plane);
        g_frame_kept = true;
    } else {
        const uint32_t rows = picture.height, chroma_rows = std::max(1u, rows / picture.vfactor);
        const uint32_t chroma_bytes = (picture.width + picture.hfactor - 1) / picture.hfactor;
        k.picture.y = keep_plane(&k.planes[0], picture.y, rows, k.layout.y_stride, picture.width);
        k.picture.u =
            keep_plane(&k.planes[1], picture.u, chroma_rows, k.layout.u_stride, chroma_bytes);
        k.picture.v =
            keep_plane(&k.planes[2], picture.v, chroma_rows, k.layout.v_stride, chroma_bytes);
    }
    k.convert = convert;
    k.var = var;
    dither_checkpoint_save(&k.dither);
    k.in_view = bars != nullptr;
    if (bars) k.bars = *bars;
    k.x = x;
    k.y = y;
    k.valid = true;
}

int snapshot_screen(vexa_screen_image* image, std::string* reason) {
    kept_frame& k = g_kept;
    if (!k.valid) {
        *reason = "no frame has been drawn yet";
        return -1;
    }
    if (k.by_reference) {
        // Mapped again: the mapping it was drawn through may have been given back since.
        uint8_t* planes[3] = {};
        for (int p = 0; p < 3; ++p) {
            planes[p] = static_cast<uint8_t*>(vexa_global_access_cache_quickfetch(
                vexa_acc_cache, k.source.buffer[p], k.source.offset[p], k.source.length[p]));
            if (planes[p] == nullptr) {
                *reason = "the last frame drawn is no longer there";
                return -1;
            }
        }
        k.picture.y = planes[0];
        k.picture.u = planes[1];
        k.picture.v = planes[2];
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
    uint8_t* dest = image->pixels.data();
    uint32_t dest_w = k.var.xres, dest_h = k.var.yres;
    if (k.in_view) {
        view_bars_fill(dest, k.bars, k.var, image->line_length);
        dest += uint64_t{k.y} * image->line_length + uint64_t{k.x} * bytes;
        dest_w = k.picture.width;
        dest_h = k.picture.height;
    }
    draw_picture(k.convert, k.picture, dest, dest_w, dest_h, image->line_length);
    dither_checkpoint_load(current);
    return 0;
}
