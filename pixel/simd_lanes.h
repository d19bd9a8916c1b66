// The row converters' building blocks over a vector type V (ops<V>): signed 16-bit lanes with 7
// fraction bits, saturating adds, reduction by masks and shifts. Every operation works within a
// 16-byte half, so a wider V converts one block per half with the same arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/fp_coefficients.h"
#include "pixel/simd_ops.h"

namespace pixel_simd {
namespace {

// Coefficients as vector operands, set up once per call.
template <class V>
struct lane_coeffs {
    V low, high, green1, green2, offset, gain;
};

template <class V>
lane_coeffs<V> lane_form(const yuv_to_rgb_fp_coefficients& k) {
    using O = ops<V>;
    return {O::lanes(k.low_from_c1_lanes),   O::lanes(k.high_from_c2_lanes),
            O::lanes(k.green_from_c1_lanes), O::lanes(k.green_from_c2_lanes),
            O::lanes(k.luma_offset_lanes),   O::lanes(k.luma_gain_lanes)};
}

// The low 16 bits of c x k depend only on the low 16 bits of k, so a 16-bit multiply yields the
// bits of the 32-bit product, and a wrapping 16-bit add the bits of the 32-bit sum.
template <class V>
lane_coeffs<V> scalar_form(const yuv_to_rgb_fp_coefficients& k) {
    using O = ops<V>;
    return {O::set16(static_cast<int16_t>(k.scaled_coeffs[0])),
            O::set16(static_cast<int16_t>(k.scaled_coeffs[1])),
            O::set16(static_cast<int16_t>(k.scaled_coeffs[2])),
            O::set16(static_cast<int16_t>(k.scaled_coeffs[3])),
            O::lanes(k.luma_offset_lanes),
            O::lanes(k.luma_gain_lanes)};
}

template <class V>
V widen_lo(V bytes) {
    return ops<V>::unpacklo8(bytes, ops<V>::zero());
}
template <class V>
V widen_hi(V bytes) {
    return ops<V>::unpackhi8(bytes, ops<V>::zero());
}
// Bytes 0, 2, .. 14 or 1, 3, .. 15 as 16-bit lanes: a mask or a shift instead of a shuffle. With
// subsampled chroma the even and the odd pixels of a pair share one chroma term, so the terms need
// no duplication; the packed pixels are interleaved back once at the end.
template <class V>
V even_bytes(V bytes) {
    return ops<V>::and_(bytes, ops<V>::set16(0x00FF));
}
template <class V>
V odd_bytes(V bytes) {
    return ops<V>::template srli16<8>(bytes);
}
template <class V>
V centred(V samples) {
    return ops<V>::sub16(samples, ops<V>::set16(128));
}

// sat(2 x lo16((Y - offset) x gain)).
template <class V>
V luma_term(V y, const lane_coeffs<V>& k) {
    using O = ops<V>;
    const V p = O::mullo16(O::sub16(y, k.offset), k.gain);
    return O::adds16(p, p);
}

template <class V>
struct chroma_terms {
    V low, high, green;
};

template <class V>
chroma_terms<V> lane_doubled_terms(V c1, V c2, const lane_coeffs<V>& k) {
    using O = ops<V>;
    const V l = O::mullo16(c1, k.low);
    const V h = O::mullo16(c2, k.high);
    return {O::adds16(l, l), O::adds16(h, h),
            O::adds16(O::mullo16(c1, k.green1), O::mullo16(c2, k.green2))};
}
template <class V>
chroma_terms<V> lane_single_terms(V c1, V c2, const lane_coeffs<V>& k) {
    using O = ops<V>;
    return {O::mullo16(c1, k.low), O::mullo16(c2, k.high),
            O::adds16(O::mullo16(c1, k.green1), O::mullo16(c2, k.green2))};
}
// Green's sum is taken in 32 bits before its low half is kept: a wrapping add, not saturating.
template <class V>
chroma_terms<V> scalar_form_terms(V c1, V c2, const lane_coeffs<V>& k) {
    using O = ops<V>;
    return {O::mullo16(c1, k.low), O::mullo16(c2, k.high),
            O::add16(O::mullo16(c1, k.green1), O::mullo16(c2, k.green2))};
}

// Each lane twice (pixels sharing one chroma sample): lanes 0-3 or 4-7 of each half.
template <class V>
chroma_terms<V> dup2_lo(const chroma_terms<V>& t) {
    using O = ops<V>;
    return {O::unpacklo16(t.low, t.low), O::unpacklo16(t.high, t.high),
            O::unpacklo16(t.green, t.green)};
}
template <class V>
chroma_terms<V> dup2_hi(const chroma_terms<V>& t) {
    using O = ops<V>;
    return {O::unpackhi16(t.low, t.low), O::unpackhi16(t.high, t.high),
            O::unpackhi16(t.green, t.green)};
}
template <class V>
struct channels {
    V high, green, low;
};
// Channel sums, saturated: the 32-bit pixels clamp them as they pack them to bytes.
template <class V>
channels<V> channel_sums(V yt, const chroma_terms<V>& t) {
    using O = ops<V>;
    return {O::adds16(t.high, yt), O::adds16(t.green, yt), O::adds16(t.low, yt)};
}
// Channel sums, negatives clamped to 0: each in 0..32767, so the lowest field of a pixel needs a
// shift but no mask.
template <class V>
channels<V> sum_channels(V yt, const chroma_terms<V>& t) {
    using O = ops<V>;
    const V zero = O::zero();
    const channels<V> c = channel_sums(yt, t);
    return {O::max16(c.high, zero), O::max16(c.green, zero), O::max16(c.low, zero)};
}

struct pack_rgb565 {
    template <class V>
    static V pack(const channels<V>& c) {
        using O = ops<V>;
        const V m = O::set16(0x7C00);
        return O::or_(O::or_(O::template slli16<1>(O::and_(c.high, m)),
                             O::template srli16<4>(O::and_(c.green, m))),
                      O::template srli16<10>(c.low));
    }
};
struct pack_rgb555 {
    template <class V>
    static V pack(const channels<V>& c) {
        using O = ops<V>;
        const V m = O::set16(0x7C00);
        return O::or_(O::or_(O::and_(c.high, m), O::template srli16<5>(O::and_(c.green, m))),
                      O::template srli16<10>(c.low));
    }
};

// `a` then `b` as 32 contiguous bytes a half, each half's to its own block (`step` apart): a
// wider vector pairs its halves into whole-vector stores.
template <bool Aligned, class V>
void store16_twice(uint8_t* dst, size_t step, V a, V b) {
    using O = ops<V>;
    if constexpr (O::halves == 1) {
        O::template store16<Aligned>(dst, step, a);
        O::template store16<Aligned>(dst + 16, step, b);
    } else {
        O::template store32_pairs<Aligned>(dst, step, a, b);
    }
}

// A channel's sums (channel_sums) as bytes: the sum over 128, negatives to 0 by the unsigned
// saturation of the pack (a sum is at most 32767, so no byte exceeds 255).
template <class V>
V channel_bytes(V a, V b) {
    using O = ops<V>;
    return O::packus16(O::template srai16<7>(a), O::template srai16<7>(b));
}
// Sixteen 32-bit pixels a half from the low, green and high bytes in pixel order.
template <bool Aligned, class V>
void store_rgb888_bytes(uint8_t* dst, size_t step, V low, V green, V high) {
    using O = ops<V>;
    const V lg0 = O::unpacklo8(low, green), lg1 = O::unpackhi8(low, green);
    const V h0 = O::unpacklo8(high, O::zero()), h1 = O::unpackhi8(high, O::zero());
    store16_twice<Aligned>(dst, step, O::unpacklo16(lg0, h0), O::unpackhi16(lg0, h0));
    store16_twice<Aligned>(dst + 32, step, O::unpacklo16(lg1, h1), O::unpackhi16(lg1, h1));
}
// Sixteen pixels a half of Bytes each (4: 32-bit, 3: packed 24-bit) from the low, green and high
// bytes in pixel order; each half's block 16 x Bytes after the one before. The 24-bit pixels are
// packed straight from the registers, never through a 32-bit copy (where ops<V>::rgb24_words, the
// rows pass words of pixel pairs instead: store_rgb_pairs).
template <unsigned Bytes, bool Aligned, class V>
void store_rgb_bytes(uint8_t* dst, V low, V green, V high) {
    static_assert(Bytes == 3 || Bytes == 4, "24 or 32-bit pixels");
    if constexpr (Bytes == 4) {
        store_rgb888_bytes<Aligned>(dst, 64, low, green, high);
    } else {
        ops<V>::template store_rgb24<Aligned>(dst, 48, low, green, high);
    }
}
// Sixteen pixels a half (see store_rgb_bytes) from the channels of pixels 0-7 (a) and 8-15 (b).
template <unsigned Bytes, bool Aligned, class V>
void store_rgb(uint8_t* dst, const channels<V>& a, const channels<V>& b) {
    store_rgb_bytes<Bytes, Aligned>(dst, channel_bytes(a.low, b.low),
                                    channel_bytes(a.green, b.green), channel_bytes(a.high, b.high));
}
// Sixteen pixels a half (see store_rgb_bytes) from the even and the odd pixels' channels (eight
// lanes each).
template <unsigned Bytes, bool Aligned, class V>
void store_rgb_pairs(uint8_t* out, const channels<V>& even, const channels<V>& odd) {
    using O = ops<V>;
    if constexpr (Bytes == 3 && O::rgb24_words) {
        // Each pair's 16-bit words (low, green), (high, low'), (green', high') by byte interleaves.
        const V lh_e = channel_bytes(even.low, even.high), gl = channel_bytes(even.green, odd.low);
        const V g_o = channel_bytes(odd.green, odd.green), h_o = channel_bytes(odd.high, odd.high);
        O::template store_rgb24_words<Aligned>(out, 48, O::unpacklo8(lh_e, gl),
                                               O::unpackhi8(lh_e, gl), O::unpacklo8(g_o, h_o));
    } else {
        // Even pixels' bytes in the lower eight, odd ones' in the upper; into pixel order.
        const V lg_e = channel_bytes(even.low, even.green);
        const V lg_o = channel_bytes(odd.low, odd.green);
        const V h_e = channel_bytes(even.high, even.high), h_o = channel_bytes(odd.high, odd.high);
        store_rgb_bytes<Bytes, Aligned>(out, O::unpacklo8(lg_e, lg_o), O::unpackhi8(lg_e, lg_o),
                                        O::unpacklo8(h_e, h_o));
    }
}
// Sixteen 16-bit pixels a half from the packed even and odd pixels.
template <bool Aligned, class V>
void store16_pairs(uint8_t* dst, size_t step, V even, V odd) {
    using O = ops<V>;
    store16_twice<Aligned>(dst, step, O::unpacklo16(even, odd), O::unpackhi16(even, odd));
}

}  // namespace
}  // namespace pixel_simd
