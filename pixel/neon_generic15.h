// The generic 15-bit rows (4:4:4 and 4:1:1) for NEON where the gains allow widening multiplies:
// the luma gain within 16 bits and the chroma gains within signed 16 bits, so every 32-bit
// product is one widening (by-element for 4:1:1) multiply-accumulate and wraps as the
// reference's does. Other records take the shared vector rows. The shift by 8, the clamp to
// 0..255 and the reduction to five bits are two saturating shifts; the fields meet by inserts.
#pragma once

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "pixel/generic_pixel.h"
#include "pixel/neon_row_steps.h"

namespace pixel_neon {
namespace {

inline bool fits_s16(int32_t v) { return v >= -32768 && v <= 32767; }

inline bool generic_widening(const yuv_to_rgb_fp_coefficients& k) {
    return k.generic_luma_gain <= 0xFFFF && fits_s16(k.generic_gains[0]) &&
           fits_s16(k.generic_gains[1]) && fits_s16(k.generic_gains[2]) &&
           fits_s16(k.generic_gains[3]);
}

struct generic_k {
    uint16x8_t gain;
    uint32x4_t bias;  // offset x gain, low 32 bits
    int16x4_t gains;  // low, high, green from c1, green from c2
};

// Eight channel values (32-bit, before the shift) to five bits at 15..11: sqshrun gives
// clamp(v >> 8, 0, 65535), uqshl by 8 clamps that to 255 and moves it to the top byte.
PIXEL_NEON_INLINE uint16x8_t top5(int32x4_t a, int32x4_t b) {
    return vqshlq_n_u16(vqshrun_high_n_s32(vqshrun_n_s32(a, 8), b, 8), 8);
}

// 0x8000 | high << 10 | green << 5 | low, from the three fields at 15..11.
PIXEL_NEON_INLINE uint16x8_t pack1555(uint16x8_t h, uint16x8_t g, uint16x8_t l) {
    const uint16x8_t p = vsriq_n_u16(vsriq_n_u16(h, g, 5), l, 10);
    return vorrq_u16(vshrq_n_u16(p, 1), vdupq_n_u16(0x8000));
}

// Luma terms of four pixels: y x gain - offset x gain, 32-bit wrapping.
template <bool High>
PIXEL_NEON_INLINE int32x4_t generic_luma(uint16x8_t y, const generic_k& k) {
    const uint32x4_t p =
        High ? vmull_high_u16(y, k.gain) : vmull_u16(vget_low_u16(y), vget_low_u16(k.gain));
    return vreinterpretq_s32_u32(vsubq_u32(p, k.bias));
}

// Eight pixels, each with its own chroma sample (a, b centred).
PIXEL_NEON_INLINE uint16x8_t generic_444_eight(uint16x8_t y, int16x8_t a, int16x8_t b,
                                               const generic_k& k) {
    const int32x4_t l0 = generic_luma<false>(y, k), l1 = generic_luma<true>(y, k);
    const uint16x8_t lo = top5(vmlal_lane_s16(l0, vget_low_s16(a), k.gains, 0),
                               vmlal_high_lane_s16(l1, a, k.gains, 0));
    const uint16x8_t hi = top5(vmlal_lane_s16(l0, vget_low_s16(b), k.gains, 1),
                               vmlal_high_lane_s16(l1, b, k.gains, 1));
    const uint16x8_t gr =
        top5(vmlal_lane_s16(vmlal_lane_s16(l0, vget_low_s16(a), k.gains, 2), vget_low_s16(b),
                            k.gains, 3),
             vmlal_high_lane_s16(vmlal_high_lane_s16(l1, a, k.gains, 2), b, k.gains, 3));
    return pack1555(hi, gr, lo);
}

// Sixteen pixels, both halves written out: an in-order core interleaves their chains.
PIXEL_NEON_INLINE void generic_444_step(const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                                        uint8_t* dst, const generic_k& k) {
    const uint8x16_t yb = vld1q_u8(y), u = vld1q_u8(c1), v = vld1q_u8(c2);
    uint16_t* d = reinterpret_cast<uint16_t*>(dst);
    vst1q_u16(d, generic_444_eight(vmovl_u8(vget_low_u8(yb)), centred(vget_low_u8(u)),
                                   centred(vget_low_u8(v)), k));
    vst1q_u16(d + 8, generic_444_eight(vmovl_high_u8(yb), centred_high(u), centred_high(v), k));
}

// Eight pixels, four each sharing chroma sample I and I + 1 of a and b: by-element products.
template <int I>
PIXEL_NEON_INLINE uint16x8_t generic_411_eight(uint16x8_t yh, int16x8_t a, int16x8_t b,
                                               const generic_k& k) {
    const int32x4_t l0 = generic_luma<false>(yh, k), l1 = generic_luma<true>(yh, k);
    const int16x4_t g0 = vdup_lane_s16(k.gains, 0), g1 = vdup_lane_s16(k.gains, 1);
    const int16x4_t g2 = vdup_lane_s16(k.gains, 2), g3 = vdup_lane_s16(k.gains, 3);
    const uint16x8_t lo = top5(vmlal_laneq_s16(l0, g0, a, I), vmlal_laneq_s16(l1, g0, a, I + 1));
    const uint16x8_t hi = top5(vmlal_laneq_s16(l0, g1, b, I), vmlal_laneq_s16(l1, g1, b, I + 1));
    const uint16x8_t gr = top5(vmlal_laneq_s16(vmlal_laneq_s16(l0, g2, a, I), g3, b, I),
                               vmlal_laneq_s16(vmlal_laneq_s16(l1, g2, a, I + 1), g3, b, I + 1));
    return pack1555(hi, gr, lo);
}

// Thirty-two pixels, eight chroma samples.
PIXEL_NEON_INLINE void generic_411_step(const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                                        uint8_t* dst, const generic_k& k) {
    const uint8x16x2_t yy = vld1q_u8_x2(y);
    const int16x8_t a = centred(vld1_u8(c1)), b = centred(vld1_u8(c2));
    uint16_t* d = reinterpret_cast<uint16_t*>(dst);
    vst1q_u16(d, generic_411_eight<0>(vmovl_u8(vget_low_u8(yy.val[0])), a, b, k));
    vst1q_u16(d + 8, generic_411_eight<2>(vmovl_high_u8(yy.val[0]), a, b, k));
    vst1q_u16(d + 16, generic_411_eight<4>(vmovl_u8(vget_low_u8(yy.val[1])), a, b, k));
    vst1q_u16(d + 24, generic_411_eight<6>(vmovl_high_u8(yy.val[1]), a, b, k));
}

// Whole steps here, the rest as the shared rows do it (4:1:1: whole groups of four only).
template <unsigned Factor, void (*Fallback)(const uint8_t*, const uint8_t*, const uint8_t*, void*,
                                            unsigned, const yuv_to_rgb_fp_coefficients&)>
void generic_row(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, void* dst, unsigned width,
                 const yuv_to_rgb_fp_coefficients& kf) {
    if (!generic_widening(kf)) {
        Fallback(y, c1, c2, dst, width, kf);
        return;
    }
    constexpr unsigned S = Factor == 1 ? 16 : 32;
    const uint16_t gain = static_cast<uint16_t>(kf.generic_luma_gain);
    const generic_k k{vdupq_n_u16(gain), vdupq_n_u32(kf.generic_luma_offset * gain),
                      vcreate_s16(uint64_t(uint16_t(kf.generic_gains[0])) |
                                  uint64_t(uint16_t(kf.generic_gains[1])) << 16 |
                                  uint64_t(uint16_t(kf.generic_gains[2])) << 32 |
                                  uint64_t(uint16_t(kf.generic_gains[3])) << 48)};
    uint8_t* out = static_cast<uint8_t*>(dst);
    const unsigned end = Factor == 4 ? width / 4 * 4 : width;
    unsigned x = 0;
    for (; x + S <= end; x += S) {
        if constexpr (Factor == 1) {
            generic_444_step(y + x, c1 + x, c2 + x, out + 2 * x, k);
        } else {
            generic_411_step(y + x, c1 + x / 4, c2 + x / 4, out + 2 * x, k);
        }
    }
    for (; x < end; ++x) {
        const uint16_t p = generic_pixel(y[x], c1[x / Factor], c2[x / Factor], kf);
        std::memcpy(out + 2 * x, &p, 2);
    }
}

}  // namespace
}  // namespace pixel_neon
