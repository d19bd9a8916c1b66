// The screen's snapshot: the last frame the display loop drew is kept (its planes and the dither
// it was drawn with) and drawn again into memory on request, never read back from the device.
#pragma once

#include <linux/fb.h>

#include <string>

#include "driver/draw_picture.h"
#include "fbdev/view_bars.h"

struct vexa_screen_image;

// Called just before the picture is drawn onto a device of this format with this converter: at the
// top left, or with a view at (x, y) inside its bars.
void snapshot_keep(const frame_picture& picture, frame_converter convert,
                   const fb_var_screeninfo& var, const bar_layout* bars = nullptr, uint32_t x = 0,
                   uint32_t y = 0);
// What the screen shows, at the device's format. 0, or -1 with a reason.
int snapshot_screen(vexa_screen_image* image, std::string* reason);
