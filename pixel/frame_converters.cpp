// Frame converters: walk the output lines, pick the source luma and chroma lines (vertical
// subsampling, single-field line doubling) and hand each line to the row converter.
#include "pixel/frame_converters.h"

#include "pixel/kernel_traits.h"
#include "pixel/row_converters.h"

namespace {

template <typename T>
using typed_row_fn = void (*)(unsigned char*, unsigned char*, unsigned char*, T*, unsigned int,
                              yuv_to_rgb_fp_coefficients);

// Every line's row: the named converters take the coefficients by value and look the table up on
// each call, a copy and a lookup per line that the frame does not need. The generic 15-bit rows
// stay with their named converters, which announce themselves on first use.
template <typename T>
struct line_row {
    typed_row_fn<T> named;
    pixel_row_fn table;
    void operator()(uint8_t* y, uint8_t* c1, uint8_t* c2, T* dst, unsigned width,
                    const yuv_to_rgb_fp_coefficients& k) const {
        if (table != nullptr) {
            table(y, c1, c2, dst, width, k);
        } else {
            named(y, c1, c2, dst, width, k);
        }
    }
};

template <typename T, bool BlueFirst>
void convert_frame(uint8_t* dst, const frame_image_shortcuts* layout, uint32_t width,
                   uint32_t height, uint8_t hfactor, uint8_t vfactor, uint8_t* y, uint8_t* u,
                   uint8_t* v, uint32_t line_length) {
    // A vertical factor of 0 (a subsampling byte of 255) would divide by zero below.
    if ((hfactor != 1 && hfactor != 2 && hfactor != 4) || vfactor == 0) return;

    const yuv_to_rgb_coefficients& table =
        BlueFirst ? standard_yuv_coefficients_srb : standard_yuv_coefficients;
    yuv_to_rgb_fp_coefficients k;
    line_row<T> row{};
    chroma_layout chroma;
    if (hfactor == 1) {
        pixel_yuv_prep_coeff_444<T>(table, &k);
        row.named = &pixel_yuv444_to_rgb<T>;
        chroma = chroma_layout::yuv444;
    } else if (hfactor == 2) {
        pixel_yuv_prep_coeff_422<T>(table, &k);
        row.named = &pixel_yuv422_to_rgb<T>;
        chroma = chroma_layout::yuv422;
    } else {
        pixel_yuv_prep_coeff_411<T>(table, &k);
        row.named = &pixel_yuv411_to_rgb<T>;
        chroma = chroma_layout::yuv411;
    }
    const pixel_kernel& entry = pixel_kernels().at(pixel_kind_of<T>(), chroma);
    if (entry.form != coefficient_form::generic) row.table = entry.row;
    if (height == 0) return;

    // Never write past a line of the mapping, even when the device's line is shorter than the
    // visible width.
    const uint32_t fits = line_length / sizeof(T);
    const uint32_t w = width < fits ? width : fits;

    uint8_t* const c1_plane = BlueFirst ? v : u;
    uint8_t* const c2_plane = BlueFirst ? u : v;
    // Chroma lines counted rounding down, as the last one is held; a frame shorter than the
    // factor still has its one.
    const uint32_t chroma_lines = height / vfactor > 0 ? height / vfactor : 1;
    struct source {
        uint8_t *y, *c1, *c2;
    };
    // Output line i's source lines; c is its chroma counter (i / vfactor).
    auto source_of = [&](uint32_t i, uint32_t c) {
        const uint8_t flags = layout->field_flags;
        uint32_t yl, cl;
        if (!(flags & FRAME_FIELD_SINGLE)) {
            yl = i;
            cl = c < chroma_lines ? c : chroma_lines - 1;
        } else {
            if (flags & FRAME_FIELD_ODD) {
                yl = i | 1u;
                cl = c | 1u;
            } else {
                yl = (i + 1) & ~1u;
                cl = (c + 1) & ~1u;
            }
            // Past the end: the last line of the field's parity, or the only line there is.
            if (yl >= height) yl = height >= 2 ? height - 2 : 0;
            if (cl >= chroma_lines) cl = chroma_lines >= 2 ? chroma_lines - 2 : 0;
        }
        const uint32_t c1_stride = BlueFirst ? layout->v_stride : layout->u_stride;
        const uint32_t c2_stride = BlueFirst ? layout->u_stride : layout->v_stride;
        return source{y + yl * uint32_t{layout->y_stride}, c1_plane + cl * c1_stride,
                      c2_plane + cl * c2_stride};
    };
    uint8_t* line = dst;
    uint32_t c = 0;
    uint32_t repeat = 0;
    auto advance = [&] {
        line += line_length;
        if (++repeat >= vfactor) {
            ++c;
            repeat = 0;
        }
    };
    for (uint32_t i = 0; i < height; ++i) {
        const source a = source_of(i, c);
        // Two lines over the same chroma lines go through the two-row entry where there is one.
        if (entry.row_pair != nullptr && i + 1 < height) {
            const uint32_t c_next = repeat + 1 >= vfactor ? c + 1 : c;
            const source b = source_of(i + 1, c_next);
            if (b.c1 == a.c1 && b.c2 == a.c2) {
                entry.row_pair(a.y, b.y, a.c1, a.c2, line, line + line_length, w, k);
                advance();
                advance();
                ++i;
                continue;
            }
        }
        row(a.y, a.c1, a.c2, reinterpret_cast<T*>(line), w, k);
        advance();
    }
}

}  // namespace

void frame_yuv_to_rgb565(uint8_t* dst, const frame_image_shortcuts* layout, uint32_t width,
                         uint32_t height, uint8_t hfactor, uint8_t vfactor, uint8_t* y, uint8_t* u,
                         uint8_t* v, uint32_t line_length) {
    convert_frame<pixel_rgb565_t, false>(dst, layout, width, height, hfactor, vfactor, y, u, v,
                                         line_length);
}
void frame_yuv_to_bgr565(uint8_t* dst, const frame_image_shortcuts* layout, uint32_t width,
                         uint32_t height, uint8_t hfactor, uint8_t vfactor, uint8_t* y, uint8_t* u,
                         uint8_t* v, uint32_t line_length) {
    convert_frame<pixel_rgb565_t, true>(dst, layout, width, height, hfactor, vfactor, y, u, v,
                                        line_length);
}
void frame_yuv_to_rgb555(uint8_t* dst, const frame_image_shortcuts* layout, uint32_t width,
                         uint32_t height, uint8_t hfactor, uint8_t vfactor, uint8_t* y, uint8_t* u,
                         uint8_t* v, uint32_t line_length) {
    convert_frame<pixel_rgb555_t, false>(dst, layout, width, height, hfactor, vfactor, y, u, v,
                                         line_length);
}
void frame_yuv_to_bgr555(uint8_t* dst, const frame_image_shortcuts* layout, uint32_t width,
                         uint32_t height, uint8_t hfactor, uint8_t vfactor, uint8_t* y, uint8_t* u,
                         uint8_t* v, uint32_t line_length) {
    convert_frame<pixel_rgb555_t, true>(dst, layout, width, height, hfactor, vfactor, y, u, v,
                                        line_length);
}
void frame_yuv_to_rgb888(uint8_t* dst, const frame_image_shortcuts* layout, uint32_t width,
                         uint32_t height, uint8_t hfactor, uint8_t vfactor, uint8_t* y, uint8_t* u,
                         uint8_t* v, uint32_t line_length) {
    convert_frame<pixel_rgb888_t, false>(dst, layout, width, height, hfactor, vfactor, y, u, v,
                                         line_length);
}
void frame_yuv_to_bgr888(uint8_t* dst, const frame_image_shortcuts* layout, uint32_t width,
                         uint32_t height, uint8_t hfactor, uint8_t vfactor, uint8_t* y, uint8_t* u,
                         uint8_t* v, uint32_t line_length) {
    convert_frame<pixel_rgb888_t, true>(dst, layout, width, height, hfactor, vfactor, y, u, v,
                                        line_length);
}
void frame_yuv_to_rgb24(uint8_t* dst, const frame_image_shortcuts* layout, uint32_t width,
                        uint32_t height, uint8_t hfactor, uint8_t vfactor, uint8_t* y, uint8_t* u,
                        uint8_t* v, uint32_t line_length) {
    convert_frame<pixel_rgb24_t, false>(dst, layout, width, height, hfactor, vfactor, y, u, v,
                                        line_length);
}
void frame_yuv_to_bgr24(uint8_t* dst, const frame_image_shortcuts* layout, uint32_t width,
                        uint32_t height, uint8_t hfactor, uint8_t vfactor, uint8_t* y, uint8_t* u,
                        uint8_t* v, uint32_t line_length) {
    convert_frame<pixel_rgb24_t, true>(dst, layout, width, height, hfactor, vfactor, y, u, v,
                                       line_length);
}
