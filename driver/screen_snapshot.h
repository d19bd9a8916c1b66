// The screen's snapshot: the last frame the display loop drew is kept (its planes and the dither
// it was drawn with) and drawn again into memory on request, never read back from the device.
// A frame drawn from its own planes is kept where it is (the runtime keeps its buffer), and its
// planes are mapped again on request; a picture the view made is copied.
#pragma once

#include <linux/fb.h>

#include <string>

#include "driver/draw_picture.h"
#include "fbdev/view_bars.h"

struct vexa_screen_image;

// Where the frame about to be drawn has its planes: their buffer references, offsets and lengths,
// and where they are mapped now. A picture drawn from exactly these planes is kept by reference.
struct snapshot_frame_planes {
    uint16_t buffer[3] = {};
    uint32_t offset[3] = {};
    uint64_t length[3] = {};
    const uint8_t* mapped[3] = {};
};
void snapshot_frame_is(const snapshot_frame_planes& planes);
// True (once) when the picture kept last was the frame's own planes: the frame is then to be given
// back with keep_src_frame, so that its buffer stays as it is.
bool snapshot_frame_kept();

// Called just before the picture is drawn onto a device of this format with this converter: at the
// top left, or with a view at (x, y) inside its bars.
void snapshot_keep(const frame_picture& picture, frame_converter convert,
                   const fb_var_screeninfo& var, const bar_layout* bars = nullptr, uint32_t x = 0,
                   uint32_t y = 0);
// What the screen shows, at the device's format. 0, or -1 with a reason.
int snapshot_screen(vexa_screen_image* image, std::string* reason);
