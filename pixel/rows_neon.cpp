// NEON entries of the kernel table: the shared vector rows first, then the rows written for NEON
// (neon_row_steps.h, neon_generic15.h) over every entry they cover.
#include "pixel/isa_levels.h"
#include "pixel/neon_generic15.h"
#include "pixel/neon_row_steps.h"
#include "pixel/simd_ops_neon.h"
#include "pixel/vector_kernels.h"

namespace {

using pixel_neon::out16;
using pixel_neon::out555;
using pixel_neon::out565;
using pixel_neon::out8;
using pixel_neon::row_kind;
using F = coefficient_form;
using r565 = out16<out565>;
using r555 = out16<out555>;

template <unsigned Factor, F Form, class Out>
using plain = row_kind<Factor, Form, Out, 16, nullptr, false>;

// A row takes over an entry only where the entry still describes it (block, layout, form, pixel
// size, dither): an entry whose shape changed keeps the shared row, which follows the table.
template <class R>
void take(pixel_kernel& e) {
    if (e.block == R::block && e.factor == R::factor && e.form == R::form &&
        e.pixel_size == R::out::size && e.pattern == R::pattern() &&
        (!e.pattern || e.advance_before_tail == R::advance_before_tail)) {
        e.row = pixel_neon::row<R>;
    }
}
template <unsigned Factor>
void take_generic(pixel_kernel& e) {
    using V = uint8x16_t;
    if (e.form == F::generic && e.factor == Factor && e.pixel_size == 2) {
        e.row = pixel_neon::generic_row<Factor, pixel_simd::generic_row<Factor, V>>;
    }
}

}  // namespace

void pixel_fill_neon_kernels(pixel_kernel_table* t) {
    using K = pixel_kind;
    using L = chroma_layout;
    pixel_simd::fill_vector_kernels<uint8x16_t>(t, "neon");
    take<row_kind<1, F::lane_doubled, r565, 16, &dither_pattern_yuv444_rgb565, false>>(
        t->at(K::rgb565, L::yuv444));
    take<row_kind<2, F::lane_doubled, r565, 32, &dither_pattern_yuv422_rgb565, false>>(
        t->at(K::rgb565, L::yuv422));
    take<row_kind<4, F::scalar, r565, 32, &dither_pattern_yuv411_rgb565, true>>(
        t->at(K::rgb565, L::yuv411));
    take_generic<1>(t->at(K::rgb555, L::yuv444));
    take<row_kind<2, F::lane_doubled, r555, 32, &dither_pattern_yuv422_rgb555, false>>(
        t->at(K::rgb555, L::yuv422));
    take_generic<4>(t->at(K::rgb555, L::yuv411));
    take<plain<1, F::lane_single, out8<4>>>(t->at(K::rgb888, L::yuv444));
    take<plain<2, F::scalar, out8<4>>>(t->at(K::rgb888, L::yuv422));
    take<plain<4, F::scalar, out8<4>>>(t->at(K::rgb888, L::yuv411));
    take<plain<1, F::lane_single, out8<3>>>(t->at(K::rgb24, L::yuv444));
    take<plain<2, F::scalar, out8<3>>>(t->at(K::rgb24, L::yuv422));
    take<plain<4, F::scalar, out8<3>>>(t->at(K::rgb24, L::yuv411));
}
