// The view's step before the converters: the part of the frame shown, scaled and rotated into
// scratch planes (or, when nothing is scaled, the frame's own samples from the right place).
#pragma once

#include <cstdint>
#include <vector>

#include "pixel/frame_converters.h"
#include "pixel/view_geometry.h"

// Planes as the frame converters take them.
struct view_planes {
    const frame_image_shortcuts* layout = nullptr;
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    uint8_t hfactor = 1, vfactor = 1;  // chroma subsampling
    uint32_t width = 0, height = 0;    // of the frame, or of the picture to draw
};

class view_scaler {
  public:
    // The planes to draw into geometry.dest, of its size. False when the frame's layout cannot be
    // scaled (a chroma factor other than 1, 2 or 4). The scratch planes are made again only when
    // the frame's shape or the geometry changes.
    bool prepare(const view_planes& frame, const view_geometry& geometry, view_planes* out);

  private:
    struct plane_buffer {
        std::vector<uint8_t> bytes;
        uint32_t stride = 0;
        uint8_t* data() { return bytes.data(); }
    };
    void shape(const view_planes& frame, const view_geometry& geometry);

    view_geometry shaped_{};
    uint32_t frame_w_ = 0, frame_h_ = 0;
    uint8_t hfactor_ = 0, vfactor_ = 0, field_flags_ = 0xff;
    frame_image_shortcuts layout_{};
    plane_buffer out_[3];   // Y, U, V as drawn
    plane_buffer turn_[3];  // scaled but not yet rotated
};
