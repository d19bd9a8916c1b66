/*
 * Turns a frame's Y, U and V planes and a view_geometry into planes the converters can draw at
 * dest size. When nothing is scaled or rotated and the cut falls on whole chroma samples, prepare
 * points into the frame itself. Otherwise it box-scales each plane into out_. For rotations, it
 * scales into turn_ first where sizes differ, then rotates into out_. shape rebuilds the scratch
 * buffers and the layout record whenever the frame's shape or the geometry differs from the
 * previous call. extent_of and part_of map the source rectangle from frame pixels to each plane's
 * samples.
 */
#include "pixel/view_scaler.h"

#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include <cstring>

namespace {

// Chroma sizes round up: 1921 pixels at factor 2 need 961 samples.
uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Rows are padded so that libyuv's vector loops start every row aligned.
uint32_t padded(uint32_t width) { return (width + 63) & ~63u; }

// One plane's cut: a pointer to its top-left sample, the plane's stride, and its size in samples.
struct plane_source {
    const uint8_t* first;  // first sample of the part shown
    int stride;
    uint32_t w, h;
};

// One plane of the frame as the view reads it: in single-field display only the field's lines.
struct plane_extent {
    uint8_t* base;
    int stride;
    uint32_t cols, rows;
};

// In single-field display the stride is doubled and the rows halved; the odd field starts one line
// down. With 5 rows, the even field gets (5+1)/2 = 3 rows (0, 2, 4) and the odd field gets 2 (1,
// 3). A one-row plane always takes the even line.
plane_extent extent_of(uint8_t* base, uint32_t stride, uint32_t cols, uint32_t rows,
                       uint8_t field_flags) {
    if (!(field_flags & FRAME_FIELD_SINGLE)) return {base, static_cast<int>(stride), cols, rows};
    const uint32_t odd = (field_flags & FRAME_FIELD_ODD) && rows > 1 ? 1 : 0;
    return {base + odd * stride, static_cast<int>(stride * 2), cols, (rows - odd + 1) / 2};
}

// The part [x0, x1) x [y0, y1) of a frame of fw x fh pixels, in a plane of cols x rows samples.
plane_source part_of(const plane_extent& e, const view_rect& s, uint32_t fw, uint32_t fh) {
    // Starts round down and ends round up, so every sample touching the part is kept. With fw
    // 1920, 960 columns, s.x 3 and s.w 10: x0 = 1 and x1 = ceil(6.5) = 7, so 6 samples. At least
    // one sample is always kept.
    const uint64_t x0 = uint64_t{s.x} * e.cols / fw;
    uint64_t x1 = (uint64_t{s.x + s.w} * e.cols + fw - 1) / fw;
    const uint64_t y0 = uint64_t{s.y} * e.rows / fh;
    uint64_t y1 = (uint64_t{s.y + s.h} * e.rows + fh - 1) / fh;
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    return {e.base + y0 * e.stride + x0, e.stride, static_cast<uint32_t>(x1 - x0),
            static_cast<uint32_t>(y1 - y0)};
}

// Any value other than 90, 180 or 270 maps to no rotation.
libyuv::RotationMode mode_of(unsigned rotation) {
    switch (rotation) {
        case 90:
            return libyuv::kRotate90;
        case 180:
            return libyuv::kRotate180;
        case 270:
            return libyuv::kRotate270;
        default:
            return libyuv::kRotate0;
    }
}

}  // namespace

// Stores the key that prepare compares against, then sizes the buffers. When sideways, the
// output's chroma factors swap: hfactor 2 and vfactor 1 rotated 90 degrees become 1 and 2. turn_
// keeps the frame's orientation and factors, and is left empty (stride 0) when there is no
// rotation.
void view_scaler::shape(const view_planes& frame, const view_geometry& g) {
    shaped_ = g;
    frame_w_ = frame.width;
    frame_h_ = frame.height;
    hfactor_ = frame.hfactor;
    vfactor_ = frame.vfactor;
    field_flags_ = frame.layout->field_flags;

    const bool sideways = g.rotation == 90 || g.rotation == 270;
    const uint8_t hf = sideways ? frame.vfactor : frame.hfactor;
    const uint8_t vf = sideways ? frame.hfactor : frame.vfactor;
    // Before rotating: the picture at its drawn size, still in the frame's orientation.
    const uint32_t tw = sideways ? g.dest.h : g.dest.w, th = sideways ? g.dest.w : g.dest.h;
    const uint32_t out_w[3] = {g.dest.w, ceil_div(g.dest.w, hf), ceil_div(g.dest.w, hf)};
    const uint32_t out_h[3] = {g.dest.h, ceil_div(g.dest.h, vf), ceil_div(g.dest.h, vf)};
    const uint32_t turn_w[3] = {tw, ceil_div(tw, frame.hfactor), ceil_div(tw, frame.hfactor)};
    const uint32_t turn_h[3] = {th, ceil_div(th, frame.vfactor), ceil_div(th, frame.vfactor)};
    for (int p = 0; p < 3; ++p) {
        out_[p].stride = padded(out_w[p]);
        // assign zero-fills and resizes the buffer to stride times rows.
        out_[p].bytes.assign(size_t{out_[p].stride} * out_h[p], 0);
        turn_[p].stride = g.rotation == 0 ? 0 : padded(turn_w[p]);
        turn_[p].bytes.assign(size_t{turn_[p].stride} * turn_h[p], 0);
    }
    // The frame's layout is copied whole, then strides and subsampling are overwritten.
    // Subsampling is stored as factor minus 1. The 16-bit stride casts hold because prepare caps
    // dest at 32768, and padding 32768 stays 32768.
    std::memcpy(&layout_, frame.layout, sizeof layout_);
    layout_.y_stride = static_cast<uint16_t>(out_[0].stride);
    layout_.u_stride = static_cast<uint16_t>(out_[1].stride);
    layout_.v_stride = static_cast<uint16_t>(out_[2].stride);
    layout_.field_flags = 0;  // the field is picked while scaling
    layout_.h_subsampling = static_cast<uint8_t>(hf - 1);
    layout_.v_subsampling = static_cast<uint8_t>(vf - 1);
}

bool view_scaler::prepare(const view_planes& frame, const view_geometry& g, view_planes* out) {
    const uint8_t hf = frame.hfactor, vf = frame.vfactor;
    // Only factors of 1, 2 and 4 are accepted.
    if ((hf != 1 && hf != 2 && hf != 4) || (vf != 1 && vf != 2 && vf != 4)) return false;
    if (frame.width == 0 || frame.height == 0 || g.dest.w == 0 || g.dest.h == 0) return false;
    // The scratch planes' strides are 16-bit in the converters' layout record.
    if (g.dest.w > 32768 || g.dest.h > 32768) return false;
    const frame_image_shortcuts& in = *frame.layout;
    const bool field = in.field_flags & FRAME_FIELD_SINGLE;
    const view_rect& s = g.source;

    // A part cut at whole chroma samples (and, in single-field display, whole line pairs) needs
    // no copy: the converters read it where it lies.
    const uint32_t row_step = vf * (field ? 2u : 1u);
    // unscaled() means no rotation and a source as large as dest. Requiring s.x to be a multiple
    // of hf and s.y a multiple of row_step means the U and V pointers move by whole chroma
    // samples. The frame's layout and field flags pass through unchanged.
    if (g.unscaled() && s.x % hf == 0 && s.y % row_step == 0) {
        *out = frame;
        out->y = frame.y + size_t{s.y} * in.y_stride + s.x;
        out->u = frame.u + size_t{s.y / vf} * in.u_stride + s.x / hf;
        out->v = frame.v + size_t{s.y / vf} * in.v_stride + s.x / hf;
        out->width = g.dest.w;
        out->height = g.dest.h;
        return true;
    }

    // hfactor_ starts at 0, which no accepted frame has, so the first call always shapes.
    if (frame.width != frame_w_ || frame.height != frame_h_ || hf != hfactor_ || vf != vfactor_ ||
        in.field_flags != field_flags_ || g.source != shaped_.source || g.dest != shaped_.dest ||
        g.rotation != shaped_.rotation) {
        shape(frame, g);
    }
    const uint32_t chroma_cols = ceil_div(frame.width, hf);
    uint32_t chroma_rows = ceil_div(frame.height, vf);
    // u_last_line bounds the chroma rows read, for both U and V.
    if (chroma_rows > uint32_t{in.u_last_line} + 1) chroma_rows = uint32_t{in.u_last_line} + 1;
    const plane_extent extents[3] = {
        extent_of(frame.y, in.y_stride, frame.width, frame.height, in.field_flags),
        extent_of(frame.u, in.u_stride, chroma_cols, chroma_rows, in.field_flags),
        extent_of(frame.v, in.v_stride, chroma_cols, chroma_rows, in.field_flags)};
    const bool sideways = g.rotation == 90 || g.rotation == 270;
    const uint32_t tw = sideways ? g.dest.h : g.dest.w, th = sideways ? g.dest.w : g.dest.h;
    for (int p = 0; p < 3; ++p) {
        const plane_source src = part_of(extents[p], s, frame.width, frame.height);
        // Sizes are in the frame's orientation, before rotating. Chroma is divided by the frame's
        // own factors, matching turn_ as shape sized it.
        const uint32_t w = p == 0 ? tw : ceil_div(tw, hf), h = p == 0 ? th : ceil_div(th, vf);
        if (g.rotation == 0) {
            libyuv::ScalePlane(src.first, src.stride, static_cast<int>(src.w),
                               static_cast<int>(src.h), out_[p].data(),
                               static_cast<int>(out_[p].stride), static_cast<int>(w),
                               static_cast<int>(h), libyuv::kFilterBox);
            continue;
        }
        const uint8_t* turn_from = src.first;
        int turn_stride = src.stride;
        // When the cut already has the rotated plane's pre-rotation size, it is rotated straight
        // from the frame without scaling.
        if (src.w != w || src.h != h) {
            libyuv::ScalePlane(src.first, src.stride, static_cast<int>(src.w),
                               static_cast<int>(src.h), turn_[p].data(),
                               static_cast<int>(turn_[p].stride), static_cast<int>(w),
                               static_cast<int>(h), libyuv::kFilterBox);
            turn_from = turn_[p].data();
            turn_stride = static_cast<int>(turn_[p].stride);
        }
        // Rotating a w x h plane by 90 or 270 degrees gives h x w. That is out_'s size, because
        // shape swapped both the dimensions and the chroma factors.
        libyuv::RotatePlane(turn_from, turn_stride, out_[p].data(),
                            static_cast<int>(out_[p].stride), static_cast<int>(w),
                            static_cast<int>(h), mode_of(g.rotation));
    }
    out->layout = &layout_;
    out->y = out_[0].data();
    out->u = out_[1].data();
    out->v = out_[2].data();
    // The factors come from the scratch layout, so they are swapped when the picture is sideways.
    out->hfactor = static_cast<uint8_t>(layout_.h_subsampling + 1);
    out->vfactor = static_cast<uint8_t>(layout_.v_subsampling + 1);
    out->width = g.dest.w;
    out->height = g.dest.h;
    return true;
}
