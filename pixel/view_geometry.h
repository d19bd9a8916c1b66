// Where a frame goes on the screen: the part of the frame shown, the rectangle it fills and the
// rotation, from the fit, the rotation asked for, the window and the item's own shape.
#pragma once

#include <cstdint>

enum class view_fit : uint8_t { none, letterbox, crop, stretch, centre };

struct view_rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};
inline bool operator==(const view_rect& a, const view_rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline bool operator!=(const view_rect& a, const view_rect& b) { return !(a == b); }

struct view_request {
    uint32_t frame_w = 0, frame_h = 0;
    uint32_t sar_num = 1, sar_den = 1;  // sample aspect ratio; 0 in either counts as square
    unsigned item_rotation = 0;         // clockwise degrees the item itself asks for
    view_fit fit = view_fit::none;
    unsigned rotate = 0;  // clockwise degrees asked for by the setting
    view_rect window;     // where the picture may go, already inside the screen
};

struct view_geometry {
    view_rect source;   // the part of the frame shown, in frame pixels, before rotating
    view_rect dest;     // where it goes on the screen, after rotating
    unsigned rotation;  // clockwise degrees: 0, 90, 180 or 270
    // Neither scaled nor rotated: the frame's own samples can be drawn as they are.
    bool unscaled() const { return rotation == 0 && source.w == dest.w && source.h == dest.h; }
};

// Never an empty rectangle while the frame and the window are not empty. fit none has no
// geometry of its own (the frame is drawn from the top-left corner): it is treated as centre.
view_geometry compute_view(const view_request& request);

// Degrees to one of 0, 90, 180, 270 (other values count as 0).
unsigned normal_rotation(unsigned degrees);
