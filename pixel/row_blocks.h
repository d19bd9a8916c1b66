// The block steps of the vector row converters, one traits class per kernel (see row_engine.h).
// Written over the vector type, so every level runs the same arithmetic.
#pragma once

#include <cstring>

#include "pixel/kernel_traits.h"
#include "pixel/row_engine.h"

namespace pixel_simd {
namespace {

// A block step's traits: the kernel's own, and the coefficient operands of its form.
template <pixel_kind Kind, chroma_layout Layout>
struct vector_kernel : kernel_traits<Kind, Layout> {
    static constexpr coefficient_form form = kernel_traits<Kind, Layout>::form;
    static_assert(form != coefficient_form::generic, "the generic rows are generic_rows.h");
    template <class V>
    static lane_coeffs<V> coeffs(const yuv_to_rgb_fp_coefficients& k) {
        if constexpr (form == coefficient_form::scalar) {
            return scalar_form<V>(k);
        } else {
            return lane_form<V>(k);
        }
    }
    // The chroma terms of the form.
    template <class V>
    static chroma_terms<V> terms(V c1, V c2, const lane_coeffs<V>& k) {
        if constexpr (form == coefficient_form::lane_doubled) {
            return lane_doubled_terms(c1, c2, k);
        } else if constexpr (form == coefficient_form::lane_single) {
            return lane_single_terms(c1, c2, k);
        } else {
            return scalar_form_terms(c1, c2, k);
        }
    }
};

// Output bytes of one block, the distance from one half's destination to the next.
template <class Tr>
constexpr size_t block_bytes() {
    return Tr::block * sizeof(typename Tr::pixel);
}

struct yuv444_rgb565 : vector_kernel<pixel_kind::rgb565, chroma_layout::yuv444> {
    static constexpr bool chroma_aligned = true;
    template <bool A, class V>
    static void convert_block(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* dst,
                              const lane_coeffs<V>& k, V pat0, V) {
        using O = ops<V>;
        constexpr size_t out = block_bytes<yuv444_rgb565>();
        const V yd = O::adds_u8(O::template load16<A>(y, 16), pat0);
        const V u = O::template load16<A>(c1, 16);
        const V v = O::template load16<A>(c2, 16);
        const auto t0 = terms(centred(widen_lo(u)), centred(widen_lo(v)), k);
        const auto t1 = terms(centred(widen_hi(u)), centred(widen_hi(v)), k);
        store16_twice<A>(dst, out, pack_rgb565::pack(sum_channels(luma_term(widen_lo(yd), k), t0)),
                         pack_rgb565::pack(sum_channels(luma_term(widen_hi(yd), k), t1)));
    }
};

// The 4:2:2 lane-form block for 16-bit pixels (32 pixels, doubled chroma terms, dither bytes
// 0..31), shared by pixel_rgb565_t and pixel_rgb555_t; Pack is their pack step.
template <pixel_kind Kind, class Pack>
struct yuv422_lane16 : vector_kernel<Kind, chroma_layout::yuv422> {
    using vector_kernel<Kind, chroma_layout::yuv422>::terms;
    static constexpr bool chroma_aligned = true;
    template <bool A, class V>
    static void convert_block(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* dst,
                              const lane_coeffs<V>& k, V pat0, V pat1) {
        using O = ops<V>;
        const V y0 = O::adds_u8(O::template load16<A>(y, 32), pat0);
        const V y1 = O::adds_u8(O::template load16<A>(y + 16, 32), pat1);
        const V u = O::template load16<A>(c1, 16);
        const V v = O::template load16<A>(c2, 16);
        // Chroma terms once per chroma sample; each serves the even and the odd pixel of its pair.
        const auto t0 = terms(centred(widen_lo(u)), centred(widen_lo(v)), k);
        const auto t1 = terms(centred(widen_hi(u)), centred(widen_hi(v)), k);
        store16_pairs<A>(dst, 64, Pack::pack(sum_channels(luma_term(even_bytes(y0), k), t0)),
                         Pack::pack(sum_channels(luma_term(odd_bytes(y0), k), t0)));
        store16_pairs<A>(dst + 32, 64, Pack::pack(sum_channels(luma_term(even_bytes(y1), k), t1)),
                         Pack::pack(sum_channels(luma_term(odd_bytes(y1), k), t1)));
    }
};
using yuv422_rgb565 = yuv422_lane16<pixel_kind::rgb565, pack_rgb565>;
using yuv422_rgb555 = yuv422_lane16<pixel_kind::rgb555, pack_rgb555>;

struct yuv411_rgb565 : vector_kernel<pixel_kind::rgb565, chroma_layout::yuv411> {
    // Chroma is read eight samples at a time without an alignment requirement.
    static constexpr bool chroma_aligned = false;
    template <bool A, class V>
    static void convert_block(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* dst,
                              const lane_coeffs<V>& k, V pat0, V pat1) {
        using O = ops<V>;
        const V y0 = O::adds_u8(O::template load16<A>(y, 32), pat0);
        const V y1 = O::adds_u8(O::template load16<A>(y + 16, 32), pat1);
        const auto t = terms(centred(O::load8_wide(c1)), centred(O::load8_wide(c2)), k);
        // Pixels 2i and 2i+1 share sample i/2: samples 0..3 serve y0's even and odd pixels alike.
        const auto t03 = dup2_lo(t);
        const auto t47 = dup2_hi(t);
        store16_pairs<A>(dst, 64,
                         pack_rgb565::pack(sum_channels(luma_term(even_bytes(y0), k), t03)),
                         pack_rgb565::pack(sum_channels(luma_term(odd_bytes(y0), k), t03)));
        store16_pairs<A>(dst + 32, 64,
                         pack_rgb565::pack(sum_channels(luma_term(even_bytes(y1), k), t47)),
                         pack_rgb565::pack(sum_channels(luma_term(odd_bytes(y1), k), t47)));
    }
};

// The 32-bit kernels, and the packed 24 bpp ones with the same arithmetic and blocks: Kind's pixel
// size picks the store.
template <pixel_kind Kind>
constexpr unsigned rgb_bytes() {
    return sizeof(typename kernel_traits<Kind, chroma_layout::yuv444>::pixel);
}

template <pixel_kind Kind>
struct yuv444_rgb32 : vector_kernel<Kind, chroma_layout::yuv444> {
    using vector_kernel<Kind, chroma_layout::yuv444>::terms;
    static constexpr bool chroma_aligned = true;
    template <bool A, class V>
    static void convert_block(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* dst,
                              const lane_coeffs<V>& k, V, V) {
        using O = ops<V>;
        const V yb = O::template load16<A>(y, 16);
        const V u = O::template load16<A>(c1, 16);
        const V v = O::template load16<A>(c2, 16);
        if constexpr (rgb_bytes<Kind>() == 3 && O::rgb24_words) {
            // Even and odd pixels apart: the pairs' words of the packing come from them directly.
            const auto te = terms(centred(even_bytes(u)), centred(even_bytes(v)), k);
            const auto to = terms(centred(odd_bytes(u)), centred(odd_bytes(v)), k);
            store_rgb_pairs<3, A>(dst, channel_sums(luma_term(even_bytes(yb), k), te),
                                  channel_sums(luma_term(odd_bytes(yb), k), to));
        } else {
            const auto t0 = terms(centred(widen_lo(u)), centred(widen_lo(v)), k);
            const auto t1 = terms(centred(widen_hi(u)), centred(widen_hi(v)), k);
            store_rgb<rgb_bytes<Kind>(), A>(dst, channel_sums(luma_term(widen_lo(yb), k), t0),
                                            channel_sums(luma_term(widen_hi(yb), k), t1));
        }
    }
};

template <pixel_kind Kind>
struct yuv422_rgb32 : vector_kernel<Kind, chroma_layout::yuv422> {
    using vector_kernel<Kind, chroma_layout::yuv422>::terms;
    static constexpr bool chroma_aligned = false;
    template <class V>
    static chroma_terms<V> chroma(const uint8_t* c1, const uint8_t* c2, const lane_coeffs<V>& k) {
        using O = ops<V>;
        return terms(centred(O::load8_wide(c1)), centred(O::load8_wide(c2)), k);
    }
    // Sample i serves pixels 2i and 2i+1: the even and the odd pixels take the terms as they are.
    template <bool A, class V>
    static void luma(const uint8_t* y, const chroma_terms<V>& t, uint8_t* dst,
                     const lane_coeffs<V>& k) {
        const V yb = ops<V>::template load16<A>(y, 16);
        store_rgb_pairs<rgb_bytes<Kind>(), A>(dst, channel_sums(luma_term(even_bytes(yb), k), t),
                                              channel_sums(luma_term(odd_bytes(yb), k), t));
    }
    template <bool A, class V>
    static void convert_block(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* dst,
                              const lane_coeffs<V>& k, V, V) {
        luma<A>(y, chroma(c1, c2, k), dst, k);
    }
    template <bool A, class V>
    static void convert_block_pair(const uint8_t* y0, const uint8_t* y1, const uint8_t* c1,
                                   const uint8_t* c2, uint8_t* d0, uint8_t* d1,
                                   const lane_coeffs<V>& k) {
        const chroma_terms<V> t = chroma(c1, c2, k);
        luma<A>(y0, t, d0, k);
        luma<A>(y1, t, d1, k);
    }
};

template <pixel_kind Kind>
struct yuv411_rgb32 : vector_kernel<Kind, chroma_layout::yuv411> {
    using vector_kernel<Kind, chroma_layout::yuv411>::terms;
    static constexpr bool chroma_aligned = false;
    template <bool A, class V>
    static void convert_block(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, uint8_t* dst,
                              const lane_coeffs<V>& k, V, V) {
        using O = ops<V>;
        const V yb = O::template load16<A>(y, 16);
        // Pixels 2i and 2i+1 share sample i/2, so the even and the odd pixels take the same lanes.
        const auto t = dup2_lo(
            terms(centred(widen_lo(O::load4(c1, 4))), centred(widen_lo(O::load4(c2, 4))), k));
        store_rgb_pairs<rgb_bytes<Kind>(), A>(dst, channel_sums(luma_term(even_bytes(yb), k), t),
                                              channel_sums(luma_term(odd_bytes(yb), k), t));
    }
};

using yuv444_rgb888 = yuv444_rgb32<pixel_kind::rgb888>;
using yuv422_rgb888 = yuv422_rgb32<pixel_kind::rgb888>;
using yuv411_rgb888 = yuv411_rgb32<pixel_kind::rgb888>;
using yuv444_rgb24 = yuv444_rgb32<pixel_kind::rgb24>;
using yuv422_rgb24 = yuv422_rgb32<pixel_kind::rgb24>;
using yuv411_rgb24 = yuv411_rgb32<pixel_kind::rgb24>;

}  // namespace
}  // namespace pixel_simd
