/*
 * Converts framebuffer pixels of any layout up to 4 bytes a pixel into packed 8-bit RGB, then
 * optionally into PNG bytes. Each pixel is assembled little-endian from its bytes. Red, green and
 * blue are then cut out using the fb_bitfield offsets and lengths from fb_var_screeninfo, and each
 * is widened to 8 bits by expand_to_8. encode_screen_png is the converter followed by
 * encode_rgb_png.
 */
#include "platform/screen_pixels.h"

#include "platform/png_file.h"

namespace platform {
namespace {

// Expands an n-bit value to 8 bits by repeating its bits, so every stored bit reads back.
uint8_t expand_to_8(uint32_t value, unsigned bits) {
    // Values of 8 bits or more keep their top 8 bits. For example, a 10-bit 1023 shifted right by
    // 2 gives 255.
    if (bits == 0) return 0;
    if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
    int position = 8 - static_cast<int>(bits);
    // Below 8 bits, the value is placed at the top and copies follow underneath until the byte is
    // full. For bits 5 and value 22 (10110): 22 << 3 gives 176, then 22 >> 2 adds 5, giving 181
    // (10110101). For bits 3 and value 5: 160, plus 20, plus 2, giving 182 (10110110).
    uint32_t out = value << position;
    while (position > 0) {
        position -= static_cast<int>(bits);
        out |= position >= 0 ? value << position : value >> -position;
    }
    return static_cast<uint8_t>(out);
}

uint8_t field(uint32_t pixel, const fb_bitfield& bits) {
    // A missing field, or one starting past the 32-bit pixel, reads as 0.
    if (bits.length == 0 || bits.offset >= 32) return 0;
    // Avoids shifting 1u by 32, which C++ leaves undefined. A length of 32 or more uses an
    // all-ones mask.
    uint32_t mask = bits.length >= 32 ? ~0u : (1u << bits.length) - 1;
    return expand_to_8((pixel >> bits.offset) & mask, bits.length > 32 ? 32 : bits.length);
}

}  // namespace

void screen_to_rgb(const fb_var_screeninfo& var, const uint8_t* first, uint64_t stride,
                   std::vector<uint8_t>* rgb) {
    // Rounds partial bytes up, e.g. 15 bits per pixel reads 2 bytes, 24 reads 3.
    const unsigned bytes = (var.bits_per_pixel + 7) / 8;
    // Zero-filled at the full size first, so an unsupported pixel size still yields a black image
    // of the right dimensions.
    rgb->assign(static_cast<size_t>(var.xres) * var.yres * 3, 0);
    if (bytes == 0 || bytes > 4) return;
    uint8_t* out = rgb->data();
    for (unsigned y = 0; y < var.yres; ++y) {
        // Rows are stride bytes apart, which may exceed xres * bytes when the line has padding.
        const uint8_t* in = first + y * stride;
        for (unsigned x = 0; x < var.xres; ++x, in += bytes) {
            uint32_t pixel = 0;
            // Byte 0 is the least significant, so for 2-byte pixels the bytes 0x1f 0xf8 give
            // 0xf81f.
            for (unsigned b = 0; b < bytes; ++b) pixel |= static_cast<uint32_t>(in[b]) << (8 * b);
            *out++ = field(pixel, var.red);
            *out++ = field(pixel, var.green);
            *out++ = field(pixel, var.blue);
        }
    }
}

int encode_screen_png(const fb_var_screeninfo& var, const uint8_t* first, uint64_t stride,
                      std::string* png, std::string* error) {
    std::vector<uint8_t> rgb;
    screen_to_rgb(var, first, stride, &rgb);
    return encode_rgb_png(var.xres, var.yres, rgb.data(), png, error);
}

}  // namespace platform
