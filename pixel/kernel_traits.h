// What each kernel table entry is, stated once: block, chroma factor, coefficient form, dither
// pattern and advance order. The scalar reference rows, the vector block steps, the coefficient
// preparation and the table entries all read them from here.
#pragma once

#include <type_traits>

#include "pixel/dither.h"
#include "pixel/kernel_table.h"
#include "pixel/pixel_types.h"

struct kernel_facts {
    const char* name;
    unsigned block;  // pixels per block: the dither pattern's period and the tail's unit
    coefficient_form form;
    dither_pattern* pattern;   // null: no dither
    bool advance_before_tail;  // the dither advances before the tail block, not after it
};

// By pixel kind, then chroma layout (4:4:4, 4:2:2, 4:1:1).
constexpr kernel_facts kKernelFacts[kPixelKinds][kChromaLayouts] = {
    // 16-bit pixels dither; the lane form doubles their gains scaled by 64.
    {{"yuv444_rgb565", 16, coefficient_form::lane_doubled, &dither_pattern_yuv444_rgb565, false},
     {"yuv422_rgb565", 32, coefficient_form::lane_doubled, &dither_pattern_yuv422_rgb565, false},
     {"yuv411_rgb565", 32, coefficient_form::scalar, &dither_pattern_yuv411_rgb565, true}},
    // 15-bit 4:4:4 and 4:1:1 are the generic conversion: no blocks of their own (16 is the unit
    // tests and benchmarks take widths in).
    {{"yuv444_rgb555_generic", 16, coefficient_form::generic, nullptr, false},
     {"yuv422_rgb555", 32, coefficient_form::lane_doubled, &dither_pattern_yuv422_rgb555, false},
     {"yuv411_rgb555_generic", 16, coefficient_form::generic, nullptr, false}},
    {{"yuv444_rgb888", 16, coefficient_form::lane_single, nullptr, false},
     {"yuv422_rgb888", 16, coefficient_form::scalar, nullptr, false},
     {"yuv411_rgb888", 16, coefficient_form::scalar, nullptr, false}},
    // Packed 24 bpp: the 32-bit arithmetic and forms, three bytes a pixel.
    {{"yuv444_rgb24", 16, coefficient_form::lane_single, nullptr, false},
     {"yuv422_rgb24", 16, coefficient_form::scalar, nullptr, false},
     {"yuv411_rgb24", 16, coefficient_form::scalar, nullptr, false}},
};

template <pixel_kind Kind>
struct pixel_of;
template <>
struct pixel_of<pixel_kind::rgb565> {
    using type = pixel_rgb565_t;
};
template <>
struct pixel_of<pixel_kind::rgb555> {
    using type = pixel_rgb555_t;
};
template <>
struct pixel_of<pixel_kind::rgb888> {
    using type = pixel_rgb888_t;
};
template <>
struct pixel_of<pixel_kind::rgb24> {
    using type = pixel_rgb24_t;
};

template <typename T>
constexpr pixel_kind pixel_kind_of() {
    if constexpr (std::is_same_v<T, pixel_rgb565_t>) return pixel_kind::rgb565;
    if constexpr (std::is_same_v<T, pixel_rgb555_t>) return pixel_kind::rgb555;
    if constexpr (std::is_same_v<T, pixel_rgb888_t>) return pixel_kind::rgb888;
    if constexpr (std::is_same_v<T, pixel_rgb24_t>) return pixel_kind::rgb24;
}

constexpr unsigned chroma_factor(chroma_layout c) {
    return c == chroma_layout::yuv444 ? 1 : c == chroma_layout::yuv422 ? 2 : 4;
}

// One kernel's facts as compile-time constants, for the code that is written around them.
template <pixel_kind Kind, chroma_layout Layout>
struct kernel_traits {
    static constexpr kernel_facts facts =
        kKernelFacts[static_cast<int>(Kind)][static_cast<int>(Layout)];
    using pixel = typename pixel_of<Kind>::type;
    static constexpr pixel_kind kind = Kind;
    static constexpr chroma_layout layout = Layout;
    static constexpr unsigned block = facts.block, factor = chroma_factor(Layout);
    static constexpr coefficient_form form = facts.form;
    static constexpr bool advance_before_tail = facts.advance_before_tail;
    static dither_pattern* pattern() { return facts.pattern; }
};

// The table entry of kernel Tr, for a row function of the given level (and the two-row one where
// it has one), at its place in the table.
template <class Tr>
void pixel_put_entry(pixel_kernel_table* t, pixel_row_fn row, const char* level,
                     pixel_row_pair_fn row_pair = nullptr) {
    t->at(Tr::kind, Tr::layout) = {Tr::facts.name, row,           level,
                                   Tr::block,      Tr::factor,    sizeof(typename Tr::pixel),
                                   Tr::form,       Tr::pattern(), Tr::advance_before_tail,
                                   row_pair};
}
