// The walk of the two-row converters: two luma rows over one pair of chroma rows, every chroma
// term computed once for both. A converter's traits add to those of row_engine.h:
//   template <bool Aligned, class V> static void convert_block_pair(y0, y1, c1, c2, dst0, dst1,
//                                                                   coeffs);
// Rows that dither have none: their two rows see different patterns.
#pragma once

#include "pixel/row_engine.h"

namespace pixel_simd {
namespace {

template <class Tr, class V, bool A>
unsigned convert_block_pairs(const uint8_t* y0, const uint8_t* y1, const uint8_t* c1,
                             const uint8_t* c2, uint8_t* d0, uint8_t* d1, unsigned first,
                             unsigned n, const yuv_to_rgb_fp_coefficients& k) {
    constexpr unsigned B = Tr::block, C = Tr::block / Tr::factor, H = ops<V>::halves;
    constexpr size_t D = Tr::block * sizeof(typename Tr::pixel);
    if (first + H > n) return first;
    const lane_coeffs<V> cv = Tr::template coeffs<V>(k);
    unsigned b = first;
    for (; b + H <= n; b += H) {
        Tr::template convert_block_pair<A, V>(y0 + b * B, y1 + b * B, c1 + b * C, c2 + b * C,
                                              d0 + b * D, d1 + b * D, cv);
    }
    return b;
}

template <class Tr, class V, bool A>
unsigned convert_all_block_pairs(const uint8_t* y0, const uint8_t* y1, const uint8_t* c1,
                                 const uint8_t* c2, uint8_t* d0, uint8_t* d1, unsigned first,
                                 unsigned n, const yuv_to_rgb_fp_coefficients& k) {
    const unsigned done = convert_block_pairs<Tr, V, A>(y0, y1, c1, c2, d0, d1, first, n, k);
    if constexpr (ops<V>::halves == 1) {
        return done;
    } else {
        return convert_all_block_pairs<Tr, typename ops<V>::narrow, A>(y0, y1, c1, c2, d0, d1, done,
                                                                       n, k);
    }
}

template <class Tr, class Wide>
void convert_row_pair(const uint8_t* y0, const uint8_t* y1, const uint8_t* c1, const uint8_t* c2,
                      void* dst0, void* dst1, unsigned width, const yuv_to_rgb_fp_coefficients& k) {
    static_assert(Tr::facts.pattern == nullptr, "a dithering row has no two-row form");
    using pixel = typename Tr::pixel;
    constexpr unsigned B = Tr::block;
    const unsigned n = width / B;
    uint8_t* d0 = static_cast<uint8_t*>(dst0);
    uint8_t* d1 = static_cast<uint8_t*>(dst1);
    const bool aligned = aligned16(y0) && aligned16(y1) && aligned16(d0) && aligned16(d1) &&
                         (!Tr::chroma_aligned || (aligned16(c1) && aligned16(c2)));
    const unsigned done =
        aligned ? convert_all_block_pairs<Tr, Wide, true>(y0, y1, c1, c2, d0, d1, 0, n, k)
                : convert_all_block_pairs<Tr, Wide, false>(y0, y1, c1, c2, d0, d1, 0, n, k);
    // The tail of each row, as the one-row walk converts it.
    if (width % B != 0) {
        const unsigned x = done * B, c = x / Tr::factor;
        convert_row<Tr, Wide>(y0 + x, c1 + c, c2 + c, reinterpret_cast<pixel*>(d0) + x, width - x,
                              k);
        convert_row<Tr, Wide>(y1 + x, c1 + c, c2 + c, reinterpret_cast<pixel*>(d1) + x, width - x,
                              k);
    }
}

}  // namespace
}  // namespace pixel_simd
