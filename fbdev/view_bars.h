// The bars around the picture: the visible screen outside the picture's rectangle, in the
// background colour. Drawn once per page and view, never per frame.
#pragma once

#include <cstdint>

struct bar_layout {
    uint32_t screen_w, screen_h;          // the visible screen
    uint32_t pic_x, pic_y, pic_w, pic_h;  // the picture's rectangle, inside it
    uint32_t rgb;                         // 0xRRGGBB
    bool operator==(const bar_layout& o) const;
};

// Fills the bars on this page (the first visible line's address) unless they are there already
// for this layout. The open device's pixel format decides the bytes.
void view_bars_draw(uint8_t* page, const bar_layout& layout);
// Fills the bars into any memory of the open device's pixel format, rows line bytes apart, every
// time (the screen's snapshot draws them so).
void view_bars_fill(uint8_t* page, const bar_layout& layout, uint32_t line);
// Every page needs its bars again (the device was opened anew, or the screen was cleared).
void view_bars_forget();
// The colour as the open device stores it.
uint32_t device_pixel_of(uint32_t rgb);
