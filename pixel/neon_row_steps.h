// The NEON rows of the 16-bit lane forms and the scalar form, written for the instruction set
// rather than over the shared vector primitives: 32 pixels a step with the coefficients held in
// registers, luma de-interleaved by the load when chroma is subsampled, widening multiplies and
// saturating narrowing shifts that fold the clamps into the packing, and interleaving stores.
// Each gives the scalar reference's pixels bit for bit, dither included.
#pragma once

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "pixel/dither.h"
#include "pixel/fp_coefficients.h"
#include "pixel/kernel_table.h"

namespace pixel_neon {
namespace {

#define PIXEL_NEON_INLINE inline __attribute__((always_inline))

struct coeffs {
    int16x8_t low, high, green1, green2;
    int16x8_t luma_bias;  // lo16(offset x gain): lo16((Y - offset) x gain) = lo16(Y x gain) - it
    uint16x8_t gain;
    uint8x16_t gain8;  // the gain as bytes, when it fits one
};

template <coefficient_form F>
coeffs coeffs_for(const yuv_to_rgb_fp_coefficients& k) {
    const uint16_t gain = k.luma_gain_lanes[0];
    const uint16_t bias = static_cast<uint16_t>(uint32_t{k.luma_offset_lanes[0]} * gain);
    coeffs c;
    if constexpr (F == coefficient_form::scalar) {
        c.low = vdupq_n_s16(static_cast<int16_t>(k.scaled_coeffs[0]));
        c.high = vdupq_n_s16(static_cast<int16_t>(k.scaled_coeffs[1]));
        c.green1 = vdupq_n_s16(static_cast<int16_t>(k.scaled_coeffs[2]));
        c.green2 = vdupq_n_s16(static_cast<int16_t>(k.scaled_coeffs[3]));
    } else {
        c.low = vdupq_n_s16(k.low_from_c1_lanes[0]);
        c.high = vdupq_n_s16(k.high_from_c2_lanes[0]);
        c.green1 = vdupq_n_s16(k.green_from_c1_lanes[0]);
        c.green2 = vdupq_n_s16(k.green_from_c2_lanes[0]);
    }
    c.luma_bias = vdupq_n_s16(static_cast<int16_t>(bias));
    c.gain = vdupq_n_u16(gain);
    c.gain8 = vdupq_n_u8(static_cast<uint8_t>(gain));
    return c;
}

// sat(2 x lo16((Y - offset) x gain)) of the low or high eight bytes; SmallGain: the gain fits a
// byte, and one widening multiply gives the product.
template <bool SmallGain, bool High>
PIXEL_NEON_INLINE int16x8_t luma_term(uint8x16_t y, const coeffs& k) {
    uint16x8_t p;
    if constexpr (SmallGain) {
        p = High ? vmull_high_u8(y, k.gain8) : vmull_u8(vget_low_u8(y), vget_low_u8(k.gain8));
    } else {
        p = vmulq_u16(High ? vmovl_high_u8(y) : vmovl_u8(vget_low_u8(y)), k.gain);
    }
    const int16x8_t d = vsubq_s16(vreinterpretq_s16_u16(p), k.luma_bias);
    return vqaddq_s16(d, d);  // a saturating add doubles at a quarter of sqshl's cost on A57
}

struct terms {
    int16x8_t low, high, green;
};

// Chroma samples less 128 in one widening step.
PIXEL_NEON_INLINE int16x8_t centred(uint8x8_t c) {
    return vreinterpretq_s16_u16(vsubl_u8(c, vdup_n_u8(128)));
}
PIXEL_NEON_INLINE int16x8_t centred_high(uint8x16_t c) {
    return vreinterpretq_s16_u16(vsubl_high_u8(c, vdupq_n_u8(128)));
}

template <coefficient_form F>
PIXEL_NEON_INLINE terms chroma_terms(int16x8_t c1, int16x8_t c2, const coeffs& k) {
    const int16x8_t l = vmulq_s16(c1, k.low), h = vmulq_s16(c2, k.high);
    if constexpr (F == coefficient_form::lane_doubled) {
        return {vqaddq_s16(l, l), vqaddq_s16(h, h),
                vqaddq_s16(vmulq_s16(c1, k.green1), vmulq_s16(c2, k.green2))};
    } else if constexpr (F == coefficient_form::lane_single) {
        return {l, h, vqaddq_s16(vmulq_s16(c1, k.green1), vmulq_s16(c2, k.green2))};
    } else {
        // Green's sum wraps as the 32-bit one's low half does.
        return {l, h, vmlaq_s16(vmulq_s16(c1, k.green1), c2, k.green2)};
    }
}

// Each lane twice: lanes 0-3 or 4-7 (pixels sharing one 4:1:1 sample in a de-interleaved half).
template <bool High>
PIXEL_NEON_INLINE terms dup2(const terms& t) {
    auto d = [](int16x8_t v) { return High ? vzip2q_s16(v, v) : vzip1q_s16(v, v); };
    return {d(t.low), d(t.high), d(t.green)};
}

// Channel sums, saturated; the clamp of negatives to 0 happens in the packing's shifts.
struct sums {
    int16x8_t high, green, low;
};
PIXEL_NEON_INLINE sums sum(int16x8_t yt, const terms& t) {
    return {vqaddq_s16(t.high, yt), vqaddq_s16(t.green, yt), vqaddq_s16(t.low, yt)};
}

// 16-bit pixels: sqshlu by 1 clamps a sum to 0..32767 and puts its top five bits at 15..11.
struct out565 {
    static PIXEL_NEON_INLINE uint16x8_t pack(const sums& s) {
        const uint16x8_t g = vandq_u16(vqshluq_n_s16(s.green, 1), vdupq_n_u16(0xF800));
        return vsriq_n_u16(vsriq_n_u16(vqshluq_n_s16(s.high, 1), g, 5), vqshluq_n_s16(s.low, 1),
                           11);
    }
};
struct out555 {
    // Packed as 5-5-5 at 15..1 (bit 0 a stray bit of low) and shifted down once.
    static PIXEL_NEON_INLINE uint16x8_t pack(const sums& s) {
        const uint16x8_t hg = vsriq_n_u16(vqshluq_n_s16(s.high, 1), vqshluq_n_s16(s.green, 1), 5);
        return vshrq_n_u16(vsriq_n_u16(hg, vqshluq_n_s16(s.low, 1), 10), 1);
    }
};
template <class Pack>
struct out16 {
    static constexpr size_t size = 2;
    // Pixels 0-7 and 8-15.
    static PIXEL_NEON_INLINE void in_order(uint8_t* dst, const sums& a, const sums& b) {
        uint16_t* d = reinterpret_cast<uint16_t*>(dst);
        vst1q_u16(d, Pack::pack(a));
        vst1q_u16(d + 8, Pack::pack(b));
    }
    // The even and odd pixels of 0-15, then of 16-31.
    static PIXEL_NEON_INLINE void pairs(uint8_t* dst, const sums& e0, const sums& o0,
                                        const sums& e1, const sums& o1) {
        uint16_t* d = reinterpret_cast<uint16_t*>(dst);
        vst2q_u16(d, uint16x8x2_t{{Pack::pack(e0), Pack::pack(o0)}});
        vst2q_u16(d + 16, uint16x8x2_t{{Pack::pack(e1), Pack::pack(o1)}});
    }
};

// 8-bit channels: sqshrun by 7 clamps a sum to 0..32767 and keeps bits 14..7.
PIXEL_NEON_INLINE uint8x16_t channel8(int16x8_t a, int16x8_t b) {
    return vqshrun_high_n_s16(vqshrun_n_s16(a, 7), b, 7);
}
// Low, green, high bytes (and a zero byte for 32-bit pixels), stored interleaved.
template <unsigned Bytes>
struct out8 {
    static constexpr size_t size = Bytes;
    static PIXEL_NEON_INLINE void store(uint8_t* dst, uint8x16_t l, uint8x16_t g, uint8x16_t h) {
        if constexpr (Bytes == 4) {
            vst4q_u8(dst, uint8x16x4_t{{l, g, h, vdupq_n_u8(0)}});
        } else {
            vst3q_u8(dst, uint8x16x3_t{{l, g, h}});
        }
    }
    // 32-bit pixels sixteen at a time (one st4); 24-bit ones eight at a time, each channel
    // narrowed on its own into one st3: on the A57 and N1 models each form is the cheaper one.
    static PIXEL_NEON_INLINE void in_order(uint8_t* dst, const sums& a, const sums& b) {
        if constexpr (Bytes == 4) {
            store(dst, channel8(a.low, b.low), channel8(a.green, b.green),
                  channel8(a.high, b.high));
        } else {
            store8(dst, a);
            store8(dst + 8 * Bytes, b);
        }
    }
    static PIXEL_NEON_INLINE void store8(uint8_t* dst, const sums& s) {
        static_assert(Bytes == 3, "eight 24-bit pixels");
        const uint8x8_t l = vqshrun_n_s16(s.low, 7), g = vqshrun_n_s16(s.green, 7);
        const uint8x8_t h = vqshrun_n_s16(s.high, 7);
        vst3_u8(dst, uint8x8x3_t{{l, g, h}});
    }
    static PIXEL_NEON_INLINE void pairs(uint8_t* dst, const sums& e0, const sums& o0,
                                        const sums& e1, const sums& o1) {
        const uint8x16_t el = channel8(e0.low, e1.low), ol = channel8(o0.low, o1.low);
        const uint8x16_t eg = channel8(e0.green, e1.green), og = channel8(o0.green, o1.green);
        const uint8x16_t eh = channel8(e0.high, e1.high), oh = channel8(o0.high, o1.high);
        store(dst, vzip1q_u8(el, ol), vzip1q_u8(eg, og), vzip1q_u8(eh, oh));
        store(dst + 16 * Bytes, vzip2q_u8(el, ol), vzip2q_u8(eg, og), vzip2q_u8(eh, oh));
    }
};

// One kernel table entry: Block and the dither order as the table has them.
template <unsigned Factor, coefficient_form F, class Out, unsigned Block, dither_pattern* Pattern,
          bool AdvanceBeforeTail>
struct row_kind {
    static constexpr unsigned factor = Factor, block = Block;
    static constexpr coefficient_form form = F;
    static constexpr bool advance_before_tail = AdvanceBeforeTail;
    static constexpr bool dithered = Pattern != nullptr;
    using out = Out;
    static dither_pattern* pattern() { return Pattern; }
};

// Pixels per step: 16 chroma samples of 4:2:2, eight of 4:1:1, twice sixteen of 4:4:4.
constexpr unsigned kStep = 32;

// Dither bytes as the step adds them: 4:4:4 (block 16) the pattern's first sixteen twice; the
// subsampled layouts (block 32) de-interleaved like their luma.
struct dither_lanes {
    uint8x16_t even, odd;
};
template <class R>
dither_lanes dither_for(const dither_pattern* p) {
    if constexpr (!R::dithered) {
        return {vdupq_n_u8(0), vdupq_n_u8(0)};
    } else if constexpr (R::factor == 1) {
        return {vld1q_u8(p->bytes), vld1q_u8(p->bytes)};
    } else {
        const uint8x16x2_t d = vld2q_u8(p->bytes);
        return {d.val[0], d.val[1]};
    }
}

template <class R>
PIXEL_NEON_INLINE uint8x16_t dithered(uint8x16_t y, uint8x16_t d) {
    return R::dithered ? vqaddq_u8(y, d) : y;
}

// Sixteen 4:4:4 pixels.
template <class R, bool SmallGain>
PIXEL_NEON_INLINE void sixteen(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* dst,
                               const coeffs& k, uint8x16_t d) {
    constexpr coefficient_form F = R::form;
    const uint8x16_t yb = dithered<R>(vld1q_u8(y), d);
    const uint8x16_t u = vld1q_u8(c1), v = vld1q_u8(c2);
    const terms t0 = chroma_terms<F>(centred(vget_low_u8(u)), centred(vget_low_u8(v)), k);
    const terms t1 = chroma_terms<F>(centred_high(u), centred_high(v), k);
    R::out::in_order(dst, sum(luma_term<SmallGain, false>(yb, k), t0),
                     sum(luma_term<SmallGain, true>(yb, k), t1));
}

template <class R, bool SmallGain>
PIXEL_NEON_INLINE void step(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* dst,
                            const coeffs& k, const dither_lanes& d) {
    using Out = typename R::out;
    constexpr coefficient_form F = R::form;
    if constexpr (R::factor == 1) {
        // Both halves written out: an in-order core interleaves their chains.
        sixteen<R, SmallGain>(y, c1, c2, dst, k, d.even);
        sixteen<R, SmallGain>(y + 16, c1 + 16, c2 + 16, dst + 16 * Out::size, k, d.even);
    } else {
        const uint8x16x2_t yy = vld2q_u8(y);
        const uint8x16_t ye = dithered<R>(yy.val[0], d.even), yo = dithered<R>(yy.val[1], d.odd);
        terms t0, t1;
        if constexpr (R::factor == 2) {
            // Sample i serves pixels 2i and 2i+1: even and odd pixels take the terms as they are.
            const uint8x16_t u = vld1q_u8(c1), v = vld1q_u8(c2);
            t0 = chroma_terms<F>(centred(vget_low_u8(u)), centred(vget_low_u8(v)), k);
            t1 = chroma_terms<F>(centred_high(u), centred_high(v), k);
        } else {
            const terms t = chroma_terms<F>(centred(vld1_u8(c1)), centred(vld1_u8(c2)), k);
            t0 = dup2<false>(t);
            t1 = dup2<true>(t);
        }
        Out::pairs(dst, sum(luma_term<SmallGain, false>(ye, k), t0),
                   sum(luma_term<SmallGain, false>(yo, k), t0),
                   sum(luma_term<SmallGain, true>(ye, k), t1),
                   sum(luma_term<SmallGain, true>(yo, k), t1));
    }
}

// Whole steps, then the rest through a zero-padded copy converted as one step; the dither
// advances as the reference's walk of Block-pixel blocks has it.
template <class R, bool SmallGain>
void walk(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* out, unsigned width,
          const yuv_to_rgb_fp_coefficients& kf) {
    using Out = typename R::out;
    constexpr unsigned C = kStep / R::factor;
    constexpr size_t D = kStep * Out::size;
    dither_pattern* const pattern = R::pattern();
    const coeffs k = coeffs_for<R::form>(kf);
    const unsigned n = width / kStep;
    {
        const dither_lanes d = dither_for<R>(pattern);
        for (unsigned i = 0; i < n; ++i) {
            step<R, SmallGain>(y + i * kStep, c1 + i * C, c2 + i * C, out + i * D, k, d);
        }
    }
    if (R::dithered && R::advance_before_tail) advance_dither(pattern);
    const unsigned done = n * kStep, rest = width - done;
    if (rest > 0) {
        alignas(16) uint8_t ty[kStep] = {}, tc1[C] = {}, tc2[C] = {};
        alignas(16) uint8_t tmp[D];
        const unsigned c0 = done / R::factor;
        const unsigned chroma = (width + R::factor - 1) / R::factor - c0;
        std::memcpy(ty, y + done, rest);
        std::memcpy(tc1, c1 + c0, chroma);
        std::memcpy(tc2, c2 + c0, chroma);
        step<R, SmallGain>(ty, tc1, tc2, tmp, k, dither_for<R>(pattern));
        std::memcpy(out + done * Out::size, tmp, rest * Out::size);
    }
    if (R::dithered && width % R::block != 0) advance_dither(pattern);
    if (R::dithered && !R::advance_before_tail) advance_dither(pattern);
}

template <class R>
void row(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, void* dst, unsigned width,
         const yuv_to_rgb_fp_coefficients& k) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (k.luma_gain_lanes[0] < 256) {
        walk<R, true>(y, c1, c2, out, width, k);
    } else {
        walk<R, false>(y, c1, c2, out, width, k);
    }
}

}  // namespace
}  // namespace pixel_neon
