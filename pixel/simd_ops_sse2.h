// The primitive operations of the row converters on one 16-byte vector (eight 16-bit lanes). Wider
// vectors offer the same operations on each of their 16-byte halves (simd_ops_avx2.h), so one
// block step serves every level: a wider vector converts one block per half.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixel/simd_ops.h"

namespace pixel_simd {
namespace {

template <>
struct ops<__m128i> {
    using V = __m128i;
    using narrow = __m128i;
    static constexpr unsigned halves = 1;

    static V zero() { return _mm_setzero_si128(); }
    static V set16(int16_t x) { return _mm_set1_epi16(x); }
    // A 16-byte coefficient field, in every half.
    static V lanes(const void* field) { return _mm_load_si128(static_cast<const V*>(field)); }

    static V adds_u8(V a, V b) { return _mm_adds_epu8(a, b); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V adds16(V a, V b) { return _mm_adds_epi16(a, b); }
    static V max16(V a, V b) { return _mm_max_epi16(a, b); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V or_(V a, V b) { return _mm_or_si128(a, b); }
    template <int N>
    static V srli16(V a) {
        return _mm_srli_epi16(a, N);
    }
    template <int N>
    static V slli16(V a) {
        return _mm_slli_epi16(a, N);
    }
    static V min16(V a, V b) { return _mm_min_epi16(a, b); }
    template <int N>
    static V srai16(V a) {
        return _mm_srai_epi16(a, N);
    }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    // The low 32 bits of each product: two 32 x 32 -> 64-bit multiplies, even and odd lanes.
    static V mullo32(V a, V b) {
        const V even = _mm_mul_epu32(a, b);
        const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
    static V set32(int32_t x) { return _mm_set1_epi32(x); }
    template <int N>
    static V srai32(V a) {
        return _mm_srai_epi32(a, N);
    }
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
    static V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }

    // Loads of 16, 8 or 4 bytes into each half; `step`: bytes from one half's source to the next.
    template <bool Aligned>
    static V load16(const uint8_t* p, size_t) {
        if constexpr (Aligned) return _mm_load_si128(reinterpret_cast<const V*>(p));
        return _mm_loadu_si128(reinterpret_cast<const V*>(p));
    }
    static V load8(const uint8_t* p, size_t) {
        return _mm_loadl_epi64(reinterpret_cast<const V*>(p));
    }
    // Eight bytes a half, consecutive halves from consecutive bytes, as 16-bit lanes.
    static V load8_wide(const uint8_t* p) { return _mm_unpacklo_epi8(load8(p, 0), zero()); }
    static V load4(const uint8_t* p, size_t) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }
    static V load2(const uint8_t* p, size_t) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return _mm_cvtsi32_si128(v);
    }
    // Packed 24-bit pixels are stored from 16-bit words of pixel pairs, which the rows build from
    // their channels (store_rgb_pairs): without a byte shuffle, that is cheaper than from bytes.
    static constexpr bool rgb24_words = true;
    // Sixteen packed 24-bit pixels at out from the words of their pairs: pixels 2i and 2i+1 are
    // a_i = (low, green), b_i = (high, low'), c_i = (green', high'), lane i of a, b and c. As
    // 32-bit words, pixels 4j..4j+3 are x_j = (a_2j, b_2j), y_j = (c_2j, a_2j+1) and
    // z_j = (b_2j+1, c_2j+1), all from lane j, and the output is x_0 y_0 z_0 x_1 y_1 z_1 ...:
    // three 32-bit shuffles. Aligned: out is 16-byte aligned.
    template <bool Aligned>
    static void store_rgb24_words(uint8_t* out, size_t, V a, V b, V c) {
        const V m16 = _mm_set1_epi32(0xFFFF);
        const V x = _mm_or_si128(_mm_and_si128(a, m16), _mm_slli_epi32(b, 16));
        const V y = _mm_or_si128(_mm_and_si128(c, m16), _mm_andnot_si128(m16, a));
        const V z = _mm_or_si128(_mm_srli_epi32(b, 16), _mm_andnot_si128(m16, c));
        const __m128 xy_lo = _mm_castsi128_ps(_mm_unpacklo_epi32(x, y));  // x0 y0 x1 y1
        const __m128 xy_hi = _mm_castsi128_ps(_mm_unpackhi_epi32(x, y));  // x2 y2 x3 y3
        const __m128 zx_lo = _mm_castsi128_ps(_mm_unpacklo_epi32(z, x));  // z0 x0 z1 x1
        const __m128 zx_hi = _mm_castsi128_ps(_mm_unpackhi_epi32(z, x));  // z2 x2 z3 x3
        const __m128 yz_lo = _mm_castsi128_ps(_mm_unpacklo_epi32(y, z));  // y0 z0 y1 z1
        const __m128 yz_hi = _mm_castsi128_ps(_mm_unpackhi_epi32(y, z));  // y2 z2 y3 z3
        store16<Aligned>(out, 0,
                         _mm_castps_si128(_mm_shuffle_ps(xy_lo, zx_lo, _MM_SHUFFLE(3, 0, 1, 0))));
        store16<Aligned>(out + 16, 0,
                         _mm_castps_si128(_mm_shuffle_ps(yz_lo, xy_hi, _MM_SHUFFLE(1, 0, 3, 2))));
        store16<Aligned>(out + 32, 0,
                         _mm_castps_si128(_mm_shuffle_ps(zx_hi, yz_hi, _MM_SHUFFLE(3, 2, 3, 0))));
    }
    // Aligned: streaming store, keeps framebuffer writes out of the cache.
    template <bool Aligned>
    static void store16(uint8_t* p, size_t, V v) {
        if constexpr (Aligned) {
            _mm_stream_si128(reinterpret_cast<V*>(p), v);
        } else {
            _mm_storeu_si128(reinterpret_cast<V*>(p), v);
        }
    }
};

}  // namespace
}  // namespace pixel_simd
