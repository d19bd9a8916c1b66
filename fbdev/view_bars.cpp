/*
 * Fills the bars around a picture into framebuffer pages, in the device's pixel format.
 * view_bars_draw remembers the last layout drawn and up to three pages holding it, so a page that
 * comes round again is skipped. A new layout forgets them all first. view_bars_fill always draws,
 * converting the colour once and filling four rectangles.
 */
#include "fbdev/view_bars.h"

#include <cstring>

namespace {

// The pages that carry the bars of `drawn_for` (two when flipping, three on a KMS display).
constexpr int kMaxPages = 3;
bar_layout drawn_for{};
uint8_t* drawn_pages[kMaxPages] = {};

// Scales an 8-bit value to the field's width, then moves it to the field's offset. For example,
// 0xff becomes 0x1f in a 5-bit field and 0x3fc in a 10-bit one; a field of length 0 adds nothing.
uint32_t channel(uint32_t value8, const fb_bitfield& field) {
    if (field.length == 0) return 0;
    const uint32_t value =
        field.length >= 8 ? value8 << (field.length - 8) : value8 >> (8 - field.length);
    return value << field.offset;
}

struct page_format {
    uint32_t bytes, line;
};

void fill_rect(uint8_t* page, const page_format& f, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
               uint32_t pixel) {
    if (w == 0 || h == 0) return;
    const uint32_t bytes = f.bytes;
    const uint32_t line = f.line;
    uint8_t sample[4];
    // Byte b holds bits 8b to 8b+7 of the pixel, so the low byte is stored first.
    for (uint32_t b = 0; b < 4; ++b) sample[b] = static_cast<uint8_t>(pixel >> (8 * b));
    uint8_t* row = page + uint64_t{y} * line + uint64_t{x} * bytes;
    // The first line is built pixel by pixel; the others are copies of it.
    for (uint32_t i = 0; i < w; ++i) std::memcpy(row + uint64_t{i} * bytes, sample, bytes);
    for (uint32_t r = 1; r < h; ++r)
        std::memcpy(row + uint64_t{r} * line, row, uint64_t{w} * bytes);
}

}  // namespace

bool bar_layout::operator==(const bar_layout& o) const {
    return screen_w == o.screen_w && screen_h == o.screen_h && pic_x == o.pic_x &&
           pic_y == o.pic_y && pic_w == o.pic_w && pic_h == o.pic_h && rgb == o.rgb;
}

// For RGB565 (red 11/5, green 5/6, blue 0/5), 0x336699 gives 0x3000 | 0x320 | 0x13 = 0x3333. The
// transparency bits stay 0.
uint32_t device_pixel_of(uint32_t rgb, const fb_var_screeninfo& var) {
    return channel((rgb >> 16) & 0xff, var.red) | channel((rgb >> 8) & 0xff, var.green) |
           channel(rgb & 0xff, var.blue);
}

void view_bars_draw(uint8_t* page, const bar_layout& l, const fb_var_screeninfo& var,
                    uint32_t line_length) {
    if (!(l == drawn_for)) view_bars_forget();
    // The loop runs downward, so `free` ends at the lowest empty slot. A page already listed
    // returns before anything is drawn.
    int free = kMaxPages - 1;  // more pages than kept: the last is drawn anew each time
    for (int i = kMaxPages - 1; i >= 0; --i) {
        if (drawn_pages[i] == page) return;
        if (drawn_pages[i] == nullptr) free = i;
    }
    drawn_for = l;
    drawn_pages[free] = page;
    view_bars_fill(page, l, var, line_length);
}

void view_bars_fill(uint8_t* page, const bar_layout& l, const fb_var_screeninfo& var,
                    uint32_t line_length) {
    const uint32_t pixel = device_pixel_of(l.rgb, var);
    const page_format f{(var.bits_per_pixel + 7) / 8, line_length};
    // The picture must lie inside the screen, because the sizes below are unsigned differences.
    // With a 1920x1080 screen and a 1440x1080 picture at x 240, the top and bottom bands are
    // empty, leaving two 240-wide side strips.
    const uint32_t bottom = l.pic_y + l.pic_h, right = l.pic_x + l.pic_w;
    fill_rect(page, f, 0, 0, l.screen_w, l.pic_y, pixel);
    fill_rect(page, f, 0, bottom, l.screen_w, l.screen_h - bottom, pixel);
    fill_rect(page, f, 0, l.pic_y, l.pic_x, l.pic_h, pixel);
    fill_rect(page, f, right, l.pic_y, l.screen_w - right, l.pic_h, pixel);
}

void view_bars_forget() {
    for (uint8_t*& page : drawn_pages) page = nullptr;
    drawn_for = bar_layout{};
}
