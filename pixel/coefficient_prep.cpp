/*
 * Turns a float colour table into the fixed-point fields the row converters read. Each per-type,
 * per-layout preparation takes its form from kernel_traits, and pixel_prepare_form fills only that
 * form's fields. The lane forms put 16-bit gains into eight lanes, the scalar form keeps 32-bit
 * gains x128, and the generic form keeps gains x256 with whole luma terms. Every scaled gain
 * passes through pixel_truncate_low32.
 */
#include <cmath>

#include "pixel/fp_coefficients.h"
#include "pixel/kernel_traits.h"

int32_t pixel_truncate_low32(float value) {
    // Beyond +-2^62 (or NaN) the conversion to an integer is undefined; such a gain is meaningless
    // anyway, so it becomes 0 instead of whatever the processor happens to produce.
    const double t = std::trunc(static_cast<double>(value));
    // NaN fails both comparisons and gives 0. The bounds stay below the int64_t limit, so the cast
    // that follows is defined.
    if (!(t > -4.6e18 && t < 4.6e18)) return 0;
    // Going through uint32_t keeps the low 32 bits. For example, 6442450944 (1.5 x 2^32) becomes
    // 0x80000000, which reads as -2147483648, while -1.0 stays -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(t)));
}

namespace {

void fill_lanes(int16_t* lanes, int16_t value) {
    for (int i = 0; i < 8; ++i) lanes[i] = value;
}

// Keeps the low 16 bits as a signed lane value, so 40000 becomes -25536.
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Shared by the lane and scalar forms. The gain is stored shifted right by 2 and the offset is cut
// to 16 bits.
void fill_luma_lanes(const yuv_to_rgb_coefficients& table, yuv_to_rgb_fp_coefficients* out) {
    for (int i = 0; i < 8; ++i) {
        out->luma_offset_lanes[i] = static_cast<uint16_t>(table.luma_offset);
        out->luma_gain_lanes[i] = static_cast<uint16_t>(table.luma_gain >> 2);
    }
}

}  // namespace

// scale_a scales the two gains taken from a single chroma channel, and scale_b scales the two
// green gains. For example, a gain of 1.5 under scale_a 64 is stored as 96 in every lane.
void pixel_prep_lane_form(const yuv_to_rgb_coefficients& table, float scale_a, float scale_b,
                          yuv_to_rgb_fp_coefficients* out) {
    fill_lanes(out->low_from_c1_lanes, low16(pixel_truncate_low32(table.low_from_c1 * scale_a)));
    fill_lanes(out->high_from_c2_lanes, low16(pixel_truncate_low32(table.high_from_c2 * scale_a)));
    fill_lanes(out->green_from_c1_lanes,
               low16(pixel_truncate_low32(table.green_from_c1 * scale_b)));
    fill_lanes(out->green_from_c2_lanes,
               low16(pixel_truncate_low32(table.green_from_c2 * scale_b)));
    fill_luma_lanes(table, out);
}

// Unlike the lane form, these x128 gains keep 32 bits, not 16.
void pixel_prep_scalar_form(const yuv_to_rgb_coefficients& table, yuv_to_rgb_fp_coefficients* out) {
    out->scaled_coeffs[0] = pixel_truncate_low32(table.low_from_c1 * 128.0f);
    out->scaled_coeffs[1] = pixel_truncate_low32(table.high_from_c2 * 128.0f);
    out->scaled_coeffs[2] = pixel_truncate_low32(table.green_from_c1 * 128.0f);
    out->scaled_coeffs[3] = pixel_truncate_low32(table.green_from_c2 * 128.0f);
    fill_luma_lanes(table, out);
}

// The luma offset and gain are copied unscaled, whereas fill_luma_lanes shifts the gain.
void pixel_prep_generic_form(const yuv_to_rgb_coefficients& t, yuv_to_rgb_fp_coefficients* out) {
    out->generic_gains[0] = pixel_truncate_low32(t.low_from_c1 * 256.0f);
    out->generic_gains[1] = pixel_truncate_low32(t.high_from_c2 * 256.0f);
    out->generic_gains[2] = pixel_truncate_low32(t.green_from_c1 * 256.0f);
    out->generic_gains[3] = pixel_truncate_low32(t.green_from_c2 * 256.0f);
    out->generic_luma_offset = t.luma_offset;
    out->generic_luma_gain = t.luma_gain;
}

// Lane-form gains scaled by 64 are doubled by the converter; those scaled by 128 are used as they
// are. Both end up at 128 per step of an 8-bit channel.
void pixel_prepare_form(coefficient_form form, const yuv_to_rgb_coefficients& table,
                        yuv_to_rgb_fp_coefficients* out) {
    // A form value outside these four leaves *out as it was.
    switch (form) {
        case coefficient_form::lane_doubled:
            pixel_prep_lane_form(table, 64.0f, 128.0f, out);
            break;
        case coefficient_form::lane_single:
            pixel_prep_lane_form(table, 128.0f, 128.0f, out);
            break;
        case coefficient_form::scalar:
            pixel_prep_scalar_form(table, out);
            break;
        case coefficient_form::generic:
            pixel_prep_generic_form(table, out);
            break;
    }
}

namespace {

template <typename T, chroma_layout Layout>
void prepare(const yuv_to_rgb_coefficients& table, yuv_to_rgb_fp_coefficients* out) {
    // The form is a compile-time constant per pixel kind and layout. Only instantiations whose
    // form is generic call pixel_warn_generic_prep, and they call it on every preparation.
    constexpr coefficient_form form = kernel_traits<pixel_kind_of<T>(), Layout>::form;
    if constexpr (form == coefficient_form::generic) pixel_warn_generic_prep(Layout);
    pixel_prepare_form(form, table, out);
}

}  // namespace

template <typename T>
void pixel_yuv_prep_coeff_444(yuv_to_rgb_coefficients table, yuv_to_rgb_fp_coefficients* out) {
    prepare<T, chroma_layout::yuv444>(table, out);
}
template <typename T>
void pixel_yuv_prep_coeff_422(yuv_to_rgb_coefficients table, yuv_to_rgb_fp_coefficients* out) {
    prepare<T, chroma_layout::yuv422>(table, out);
}
template <typename T>
void pixel_yuv_prep_coeff_411(yuv_to_rgb_coefficients table, yuv_to_rgb_fp_coefficients* out) {
    prepare<T, chroma_layout::yuv411>(table, out);
}

// Explicitly instantiates the three preparations for one pixel type, so code in other files can
// call them.
#define VEXA_PREPARATIONS(T)                                                \
    template void pixel_yuv_prep_coeff_444<T>(yuv_to_rgb_coefficients,      \
                                              yuv_to_rgb_fp_coefficients*); \
    template void pixel_yuv_prep_coeff_422<T>(yuv_to_rgb_coefficients,      \
                                              yuv_to_rgb_fp_coefficients*); \
    template void pixel_yuv_prep_coeff_411<T>(yuv_to_rgb_coefficients, yuv_to_rgb_fp_coefficients*)
VEXA_PREPARATIONS(pixel_rgb565_t);
VEXA_PREPARATIONS(pixel_rgb555_t);
VEXA_PREPARATIONS(pixel_rgb888_t);
VEXA_PREPARATIONS(pixel_rgb24_t);
#undef VEXA_PREPARATIONS
