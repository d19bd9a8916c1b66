// The view settings: how each frame is fitted onto the visible screen. Read at every frame, so a
// change takes effect at the next one.
#pragma once

#include <cstdint>

#include "pixel/view_geometry.h"

struct view_settings {
    view_fit fit = view_fit::none;  // none: drawn from the top-left corner at its own size
    unsigned rotate = 0;            // clockwise degrees, after the item's own rotation
    uint32_t background = 0;        // 0xRRGGBB of the bars
    bool whole_screen = true;       // no window set
    view_rect window;               // else: the part of the visible screen the picture goes in
};
extern view_settings view_setting;

// Takes a view setting ("fit", "rotate", "background", "window"); false when `name` is none of
// them. A bad value is refused with one line and the old value kept.
bool apply_view_setting(const char* name, const char* value);

const char* fit_name(view_fit fit);
