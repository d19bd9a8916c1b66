// The kernel table entries every vector level fills, for a widest vector type Wide: each level's
// file instantiates them with its own compiler flags.
#pragma once

#include "pixel/generic_rows.h"
#include "pixel/kernel_table.h"
#include "pixel/row_blocks.h"
#include "pixel/row_pair_engine.h"

namespace pixel_simd {
namespace {

// Adapts convert_row to the table's untyped signature. dst is taken as Tr's pixel type, so the
// caller must hand it a buffer of that kind.
template <class Tr, class Wide>
void vector_row(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, void* dst, unsigned width,
                const yuv_to_rgb_fp_coefficients& k) {
    convert_row<Tr, Wide>(y, c1, c2, static_cast<typename Tr::pixel*>(dst), width, k);
}

// Fills one entry per pixel kind and chroma layout, each tagged with level, with rows converted in
// Wide vectors.
template <class Wide>
void fill_vector_kernels(pixel_kernel_table* t, const char* level) {
    using K = pixel_kind;
    using L = chroma_layout;
    using generic444 = kernel_traits<K::rgb555, L::yuv444>;
    using generic411 = kernel_traits<K::rgb555, L::yuv411>;
    pixel_put_entry<yuv444_rgb565>(t, vector_row<yuv444_rgb565, Wide>, level);
    pixel_put_entry<yuv422_rgb565>(t, vector_row<yuv422_rgb565, Wide>, level);
    pixel_put_entry<yuv411_rgb565>(t, vector_row<yuv411_rgb565, Wide>, level);
    // The rgb555 entries for 4:4:4 and 4:1:1 use generic_row, which depends only on the traits'
    // factor, rather than a dedicated traits type.
    pixel_put_entry<generic444>(t, generic_row<generic444::factor, Wide>, level);
    pixel_put_entry<yuv422_rgb555>(t, vector_row<yuv422_rgb555, Wide>, level);
    pixel_put_entry<generic411>(t, generic_row<generic411::factor, Wide>, level);
    pixel_put_entry<yuv444_rgb888>(t, vector_row<yuv444_rgb888, Wide>, level);
    // Only the 4:2:2 rgb888 and rgb24 entries also get a row-pair converter, convert_row_pair,
    // besides the single-row one.
    pixel_put_entry<yuv422_rgb888>(t, vector_row<yuv422_rgb888, Wide>, level,
                                   convert_row_pair<yuv422_rgb888, Wide>);
    pixel_put_entry<yuv411_rgb888>(t, vector_row<yuv411_rgb888, Wide>, level);
    pixel_put_entry<yuv444_rgb24>(t, vector_row<yuv444_rgb24, Wide>, level);
    pixel_put_entry<yuv422_rgb24>(t, vector_row<yuv422_rgb24, Wide>, level,
                                  convert_row_pair<yuv422_rgb24, Wide>);
    pixel_put_entry<yuv411_rgb24>(t, vector_row<yuv411_rgb24, Wide>, level);
}

}  // namespace
}  // namespace pixel_simd
