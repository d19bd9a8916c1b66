// The screen's snapshot: the last frame the display loop drew is kept (its planes and the dither
// it was drawn with) and drawn again into memory on request, never read back from the device.
#pragma once

#include <linux/fb.h>

#include <string>

#include "driver/draw_picture.h"

struct vexa_screen_image;

// Called just before the picture is drawn onto a device of this format with this converter.
void snapshot_keep(const frame_picture& picture, frame_converter convert,
                   const fb_var_screeninfo& var);
// What the screen shows, at the device's format. 0, or -1 with a reason.
int snapshot_screen(vexa_screen_image* image, std::string* reason);
