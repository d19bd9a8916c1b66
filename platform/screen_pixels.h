// A screen's pixels at its device's format, read as 8-bit RGB: every stored bit of each field
// reads back (an n-bit value is widened by repeating its bits).
#pragma once

#include <linux/fb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// var.xres x var.yres pixels of var's format, the first at `first`, rows `stride` bytes apart,
// into *rgb (3 bytes a pixel, rows packed). Nothing but 1 to 4 bytes a pixel is read.
void screen_to_rgb(const fb_var_screeninfo& var, const uint8_t* first, uint64_t stride,
                   std::vector<uint8_t>* rgb);
// The same pixels as PNG bytes. 0, or -1 with *error.
int encode_screen_png(const fb_var_screeninfo& var, const uint8_t* first, uint64_t stride,
                      std::string* png, std::string* error);

}  // namespace platform
