// The bars around the picture: the visible screen outside the picture's rectangle, in the
// background colour. Drawn once per page and view, never per frame.
#pragma once

#include <linux/fb.h>

#include <cstdint>

struct bar_layout {
    uint32_t screen_w, screen_h;          // the visible screen
    uint32_t pic_x, pic_y, pic_w, pic_h;  // the picture's rectangle, inside it
    uint32_t rgb;                         // 0xRRGGBB
    bool operator==(const bar_layout& o) const;
};

// Fills the bars on this page (the first visible line's address, lines `line_length` bytes apart)
// unless they are there already for this layout. The pixel format `var` decides the bytes.
void view_bars_draw(uint8_t* page, const bar_layout& layout, const fb_var_screeninfo& var,
                    uint32_t line_length);
// The same bars into any memory of that format, every time (the screen's snapshot draws them so).
void view_bars_fill(uint8_t* page, const bar_layout& layout, const fb_var_screeninfo& var,
                    uint32_t line_length);
// Every page needs its bars again (the device was opened anew, or the screen was cleared).
void view_bars_forget();
// The colour as a device of pixel format `var` stores it.
uint32_t device_pixel_of(uint32_t rgb, const fb_var_screeninfo& var);
