// The scalar reference rows: per pixel, from the arithmetic alone, for every entry of the kernel
// table. They run on any processor, and every faster level is checked against them.
#include <algorithm>
#include <cstring>

#include "pixel/generic_pixel.h"
#include "pixel/kernel_traits.h"

namespace {

// Saturates to the signed 16-bit range: 40000 becomes 32767 and -40000 becomes -32768.
int32_t sat16(int32_t v) { return std::clamp(v, -32768, 32767); }
// Keeps the low 16 bits as a signed value, as a 16-bit lane wraps: 0x18000 gives -32768 and
// 0x12345 gives 0x2345.
int32_t lo16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// One pixel as its channels reduced to 8 bits (16-bit types keep the top 5 of them).
struct channels8 {
    // Each is max(0, sat16(chroma term + luma term)); the stores read bits 10..14 or 7..14 of it.
    uint32_t high, green, low;  // clamped sums, 0..32767
};

// Only element 0 of each lane array is read; form picks how the chroma products are scaled, and
// dither reaches luma only.
channels8 convert_pixel(coefficient_form form, int y, int c1s, int c2s, int dither,
                        const yuv_to_rgb_fp_coefficients& k) {
    // A saturating byte add: y 250 with dither 10 gives 255, not 260.
    const int yd = std::min(255, y + dither);
    // The offset difference wraps to 16 bits; its product with the gain keeps its low 16 bits,
    // which are then doubled and saturated.
    const int32_t diff = lo16(yd - k.luma_offset_lanes[0]);
    const int32_t yt = sat16(2 * lo16(int64_t{diff} * k.luma_gain_lanes[0]));
    // Samples centred on 128, so 0..255 becomes -128..127; 64-bit, so each product is exact until
    // lo16 takes its low half.
    const int64_t c1 = c1s - 128;
    const int64_t c2 = c2s - 128;
    int32_t zc, xc, gc;
    switch (form) {
        // Low and high terms are doubled with saturation; green adds its two wrapped products and
        // saturates once.
        case coefficient_form::lane_doubled:
            zc = sat16(2 * lo16(c1 * k.low_from_c1_lanes[0]));
            xc = sat16(2 * lo16(c2 * k.high_from_c2_lanes[0]));
            gc = sat16(lo16(c1 * k.green_from_c1_lanes[0]) + lo16(c2 * k.green_from_c2_lanes[0]));
            break;
        case coefficient_form::lane_single:
            // The low and high products are used as wrapped, neither doubled nor saturated.
            zc = lo16(c1 * k.low_from_c1_lanes[0]);
            xc = lo16(c2 * k.high_from_c2_lanes[0]);
            gc = sat16(lo16(c1 * k.green_from_c1_lanes[0]) + lo16(c2 * k.green_from_c2_lanes[0]));
            break;
        default:
            // Green sums both products before its single wrap, with no saturation.
            zc = lo16(c1 * k.scaled_coeffs[0]);
            xc = lo16(c2 * k.scaled_coeffs[1]);
            gc = lo16(c1 * k.scaled_coeffs[2] + c2 * k.scaled_coeffs[3]);
            break;
    }
    // Negative sums clamp to 0: a luma term of 1000 with a high term of -3000 gives high = 0.
    return {static_cast<uint32_t>(std::max(0, sat16(xc + yt))),
            static_cast<uint32_t>(std::max(0, sat16(gc + yt))),
            static_cast<uint32_t>(std::max(0, sat16(zc + yt)))};
}

// Stores go through memcpy, so at needs no alignment; high sits in the top bits of the 16- and
// 32-bit words, low in the bottom.
void store_pixel(pixel_kind kind, const channels8& c, uint8_t* at) {
    const uint32_t h = c.high, g = c.green, l = c.low;
    switch (kind) {
        case pixel_kind::rgb565: {
            // Bits 10..14 of each channel: high to 11..15, green to 6..10 with bit 5 left 0, low
            // to 0..4; high 32767 alone gives 0xF800.
            const uint16_t p = static_cast<uint16_t>(((h & 0x7C00) << 1) | ((g & 0x7C00) >> 4) |
                                                     ((l & 0x7C00) >> 10));
            std::memcpy(at, &p, 2);
            break;
        }
        case pixel_kind::rgb555: {
            // The same five bits of each channel at 10..14, 5..9 and 0..4; bit 15 stays 0.
            const uint16_t p =
                static_cast<uint16_t>((h & 0x7C00) | ((g & 0x7C00) >> 5) | ((l & 0x7C00) >> 10));
            std::memcpy(at, &p, 2);
            break;
        }
        case pixel_kind::rgb888: {
            // Bits 7..14 of each channel, one byte each: 32767 gives 0xFF, 16384 gives 0x80.
            const uint32_t p =
                ((h & 0x7F80) >> 7) << 16 | ((g & 0x7F80) >> 7) << 8 | (l & 0x7F80) >> 7;
            std::memcpy(at, &p, 4);
            break;
        }
        case pixel_kind::rgb24:
            // Low byte first; every channel is at most 32767, so a shift by 7 fits a byte.
            at[0] = static_cast<uint8_t>(l >> 7);
            at[1] = static_cast<uint8_t>(g >> 7);
            at[2] = static_cast<uint8_t>(h >> 7);
            break;
    }
}

// The row walk of the vector converters, pixel by pixel: every full block sees the call's
// pattern; the tail block is a call of its own, so the pattern advances once more.
template <class Tr>
void reference_row(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, void* dst,
                   unsigned width, const yuv_to_rgb_fp_coefficients& k) {
    constexpr size_t size = sizeof(typename Tr::pixel);
    constexpr unsigned Block = Tr::block, Factor = Tr::factor;
    uint8_t* out = static_cast<uint8_t*>(dst);
    dither_pattern* const pattern = Tr::pattern();
    auto span = [&](unsigned from, unsigned to) {
        for (unsigned x = from; x < to; ++x) {
            // Dither by position within the block, so the tail reuses pattern bytes 0..r-1.
            const int d = pattern ? pattern->bytes[x % Block] : 0;
            // Factor 2 maps pixel 5 to sample 2; factor 4 maps it to sample 1.
            const unsigned c = x / Factor;
            store_pixel(Tr::kind, convert_pixel(Tr::form, y[x], c1[c], c2[c], d, k),
                        out + size * x);
        }
    };
    // Width 100 with block 32 gives full = 96; pixels 96..99 are the tail.
    const unsigned full = width - width % Block;
    span(0, full);
    // A width of whole blocks, zero included, advances the pattern once; a tail adds one more
    // advance.
    if (pattern && Tr::advance_before_tail) advance_dither(pattern);
    if (full < width) {
        span(full, width);
        if (pattern) advance_dither(pattern);
    }
    if (pattern && !Tr::advance_before_tail) advance_dither(pattern);
}

void generic_444(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, void* dst, unsigned width,
                 const yuv_to_rgb_fp_coefficients& k) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (unsigned x = 0; x < width; ++x) {
        const uint16_t p = generic_pixel(y[x], c1[x], c2[x], k);
        std::memcpy(out + 2 * x, &p, 2);
    }
}

// Whole groups of four pixels only; the last width mod 4 pixels are left as they are.
void generic_411(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, void* dst, unsigned width,
                 const yuv_to_rgb_fp_coefficients& k) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    // Width 10 converts pixels 0..7; pixel x reads chroma sample x/4.
    for (unsigned x = 0; x < width / 4 * 4; ++x) {
        const uint16_t p = generic_pixel(y[x], c1[x / 4], c2[x / 4], k);
        std::memcpy(out + 2 * x, &p, 2);
    }
}

template <pixel_kind Kind, chroma_layout Layout>
void put_reference(pixel_kernel_table* t) {
    pixel_put_entry<kernel_traits<Kind, Layout>>(t, reference_row<kernel_traits<Kind, Layout>>,
                                                 "c");
}

}  // namespace

void pixel_fill_reference_kernels(pixel_kernel_table* t) {
    using K = pixel_kind;
    using L = chroma_layout;
    put_reference<K::rgb565, L::yuv444>(t);
    put_reference<K::rgb565, L::yuv422>(t);
    put_reference<K::rgb565, L::yuv411>(t);
    // These two entries take the generic rows, not reference_row.
    pixel_put_entry<kernel_traits<K::rgb555, L::yuv444>>(t, generic_444, "c");
    put_reference<K::rgb555, L::yuv422>(t);
    pixel_put_entry<kernel_traits<K::rgb555, L::yuv411>>(t, generic_411, "c");
    put_reference<K::rgb888, L::yuv444>(t);
    put_reference<K::rgb888, L::yuv422>(t);
    put_reference<K::rgb888, L::yuv411>(t);
    put_reference<K::rgb24, L::yuv444>(t);
    put_reference<K::rgb24, L::yuv422>(t);
    put_reference<K::rgb24, L::yuv411>(t);
}
