// The control request "snapshot": the driver draws what the screen shows into memory, the process
// side encodes it for the client.
#pragma once

#include <linux/fb.h>

#include <cstdint>
#include <string>
#include <vector>

// A screen's picture at its device's own format: var.xres x var.yres pixels, rows line_length
// bytes apart.
struct vexa_screen_image {
    fb_var_screeninfo var{};
    uint32_t line_length = 0;
    std::vector<uint8_t> pixels;
};

// Set by the driver: fills *image. 0, or -1 with a one-line reason (no frame drawn yet). Null: the
// request is refused.
extern int (*vexa_on_snapshot)(vexa_screen_image* image, std::string* reason);
