// The row converters' primitive operations on a 64-byte vector: four 16-byte quarters, each
// holding one block, the lowest the first of four consecutive blocks. The block steps call them
// "halves" whatever their number; every operation they use works within one.
#pragma once

#include <immintrin.h>

#include "pixel/simd_ops_avx2.h"

namespace pixel_simd {
namespace {

// Four consecutive blocks take the instructions of one: every unpack, pack and byte shuffle below
// works within each 128-bit lane, so quarter i only ever mixes with quarter i of the other
// operand.
template <>
struct ops<__m512i> {
    using V = __m512i;
    using narrow = __m256i;
    // Any count above one sends store16_twice to store32_pairs rather than to two store16 calls.
    static constexpr unsigned halves = 4;

    static V zero() { return _mm512_setzero_si512(); }
    static V set16(int16_t x) { return _mm512_set1_epi16(x); }
    // The aligned 16-byte load needs a 16-byte-aligned field; the broadcast gives each quarter,
    // and so each block, the same coefficients.
    static V lanes(const void* field) {
        return _mm512_broadcast_i32x4(_mm_load_si128(static_cast<const __m128i*>(field)));
    }

    static V adds_u8(V a, V b) { return _mm512_adds_epu8(a, b); }
    static V add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static V adds16(V a, V b) { return _mm512_adds_epi16(a, b); }
    static V max16(V a, V b) { return _mm512_max_epi16(a, b); }
    static V min16(V a, V b) { return _mm512_min_epi16(a, b); }
    static V and_(V a, V b) { return _mm512_and_si512(a, b); }
    static V or_(V a, V b) { return _mm512_or_si512(a, b); }
    template <int N>
    static V srli16(V a) {
        return _mm512_srli_epi16(a, N);
    }
    template <int N>
    static V slli16(V a) {
        return _mm512_slli_epi16(a, N);
    }
    template <int N>
    static V srai16(V a) {
        return _mm512_srai_epi16(a, N);
    }
    static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V mullo32(V a, V b) { return _mm512_mullo_epi32(a, b); }
    static V set32(int32_t x) { return _mm512_set1_epi32(x); }
    template <int N>
    static V srai32(V a) {
        return _mm512_srai_epi32(a, N);
    }
    // Packs and unpacks act per 128-bit lane, not across the whole register: packus16(a, b) puts
    // a's quarter i beside b's quarter i, as two SSE2 packs would for that block.
    static V packs32(V a, V b) { return _mm512_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm512_packus_epi16(a, b); }
    static V unpacklo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V unpackhi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    static V unpacklo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm512_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm512_unpackhi_epi32(a, b); }

    // a becomes the lowest 16 bytes and d the highest, so quarter order is block order.
    static V quarters(__m128i a, __m128i b, __m128i c, __m128i d) {
        return _mm512_inserti64x4(_mm512_castsi256_si512(ops<__m256i>::halves_of(a, b)),
                                  ops<__m256i>::halves_of(c, d), 1);
    }
    // Whole-vector loads need no alignment: the aligned path promises 16 bytes only.
    template <bool Aligned>
    static V load16(const uint8_t* p, size_t step) {
        // A step of 16 means the four blocks lie back to back, so one unaligned 64-byte load
        // replaces four.
        if (step == 16) return _mm512_loadu_si512(p);
        using Q = ops<__m128i>;
        // Otherwise quarter k comes from p + k x step; for example, with step 40 the blocks are
        // read at p, p + 40, p + 80 and p + 120.
        return quarters(Q::load16<Aligned>(p, 0), Q::load16<Aligned>(p + step, 0),
                        Q::load16<Aligned>(p + 2 * step, 0), Q::load16<Aligned>(p + 3 * step, 0));
    }
    static V load8(const uint8_t* p, size_t step) {
        using Q = ops<__m128i>;
        return quarters(Q::load8(p, 0), Q::load8(p + step, 0), Q::load8(p + 2 * step, 0),
                        Q::load8(p + 3 * step, 0));
    }
    // Reads 32 contiguous bytes without a step; zero extension places bytes 0-7 in quarter 0,
    // bytes 8-15 in quarter 1, and so on.
    static V load8_wide(const uint8_t* p) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    static V load4(const uint8_t* p, size_t step) {
        using Q = ops<__m128i>;
        return quarters(Q::load4(p, 0), Q::load4(p + step, 0), Q::load4(p + 2 * step, 0),
                        Q::load4(p + 3 * step, 0));
    }
    static V load2(const uint8_t* p, size_t step) {
        using Q = ops<__m128i>;
        return quarters(Q::load2(p, 0), Q::load2(p + step, 0), Q::load2(p + 2 * step, 0),
                        Q::load2(p + 3 * step, 0));
    }
    static constexpr bool rgb24_words = false;  // store_rgb24 takes bytes only
    template <bool Aligned>
    static void store_rgb24(uint8_t* out, size_t step, V low, V green, V high) {
        store_rgb24_shuffled<Aligned>(out, step, low, green, high, [](V v, __m128i mask) {
            // The mask is repeated into every 128-bit lane, so each quarter shuffles its own
            // sixteen pixels with the same table.
            return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(mask));
        });
    }
    // Quarter i of a then of b as 32 contiguous bytes at p + i x step.
    template <bool Aligned>
    static void store32_pairs(uint8_t* p, size_t step, V a, V b) {
        // Indices 0-7 pick a's 64-bit elements and 8-15 pick b's: lo holds a's quarter 0, b's
        // quarter 0, a's quarter 1 and b's quarter 1, and hi does the same for quarters 2 and 3.
        const V lo = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), b);
        const V hi = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), b);
        const __m256i part[4] = {_mm512_castsi512_si256(lo), _mm512_extracti64x4_epi64(lo, 1),
                                 _mm512_castsi512_si256(hi), _mm512_extracti64x4_epi64(hi, 1)};
        // Streaming stores of 32 bytes need their alignment; without it, 16-byte ones.
        const bool whole = ((reinterpret_cast<uintptr_t>(p) | step) & 31) == 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t* at = p + i * step;
            if constexpr (Aligned) {
                if (whole) {
                    _mm256_stream_si256(reinterpret_cast<__m256i*>(at), part[i]);
                } else {
                    // Without 32-byte alignment this writes the two 16-byte halves at at and at +
                    // 16, still streaming, as the aligned path promises only 16 bytes.
                    ops<__m256i>::store16<true>(at, 16, part[i]);
                }
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), part[i]);
            }
        }
    }
    // Each quarter to its own block.
    template <bool Aligned>
    static void store16(uint8_t* p, size_t step, V v) {
        // Quarters 0 and 1 go to p and p + step, and quarters 2 and 3 to p + 2 x step and p + 3 x
        // step.
        ops<__m256i>::store16<Aligned>(p, step, _mm512_castsi512_si256(v));
        ops<__m256i>::store16<Aligned>(p + 2 * step, step, _mm512_extracti64x4_epi64(v, 1));
    }
};

}  // namespace
}  // namespace pixel_simd
