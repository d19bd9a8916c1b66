// The view's step before the converters: no copy when nothing is scaled, exact turns, chroma
// factors swapped by a quarter turn, the field picked, scratch planes kept while the view stays.
#include "pixel/view_scaler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A planar 8-bit test frame whose sample values give away their position. Its layout and planes
// point into its own vectors, so a Frame must stay where it was built while planes is in use.
struct Frame {
    frame_image_shortcuts layout{};
    std::vector<uint8_t> y, u, v;
    view_planes planes;
    // Samples of every plane numbered in reading order, from `base` on.
    Frame(uint32_t w, uint32_t h, uint8_t hf, uint8_t vf, uint8_t field_flags = 0) {
        // Chroma sizes round up: a 5-wide frame at factor 2 has 3 chroma columns.
        const uint32_t cw = (w + hf - 1) / hf, ch = (h + vf - 1) / vf;
        y.resize(size_t{w} * h);
        u.resize(size_t{cw} * ch);
        v.resize(u.size());
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i);
        for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(100 + i);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(200 + i);
        // The plane data is tightly packed, so each stride equals its plane's width. Strides and
        // last lines are held in 16-bit fields.
        layout.y_stride = static_cast<uint16_t>(w);
        layout.u_stride = layout.v_stride = static_cast<uint16_t>(cw);
        layout.y_last_line = static_cast<uint16_t>(h - 1);
        layout.u_last_line = layout.v_last_line = static_cast<uint16_t>(ch - 1);
        // Subsampling is kept as the factor minus one: 4:2:0, with factors 2 and 2, gives 1 and 1;
        // 4:2:2, with factors 2 and 1, gives 1 and 0.
        layout.h_subsampling = static_cast<uint8_t>(hf - 1);
        layout.v_subsampling = static_cast<uint8_t>(vf - 1);
        layout.field_flags = field_flags;
        layout.bytes_per_sample = 1;
        planes = view_planes{&layout, y.data(), u.data(), v.data(), hf, vf, w, h};
    }
};

// Builds a geometry by hand rather than through compute_view, so each test can pick any source,
// destination and turn.
view_geometry geometry(view_rect source, view_rect dest, unsigned rotation) {
    view_geometry g{};
    g.source = source;
    g.dest = dest;
    g.rotation = rotation;
    return g;
}

// Copies w samples from each of h lines, dropping stride padding, so planes with different strides
// compare by content alone.
std::vector<uint8_t> rows(const uint8_t* p, uint32_t stride, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    for (uint32_t r = 0; r < h; ++r) out.insert(out.end(), p + r * stride, p + r * stride + w);
    return out;
}

TEST(ViewScaler, UnscaledPartAtWholeChromaSamplesIsReadInPlace) {
    Frame f(8, 6, 2, 2);
    view_scaler scaler;
    view_planes out;
    ASSERT_TRUE(scaler.prepare(f.planes, geometry({2, 2, 4, 4}, {9, 9, 4, 4}, 0), &out));
    EXPECT_EQ(out.y, f.y.data() + 2 * 8 + 2);
    EXPECT_EQ(out.u, f.u.data() + 1 * 4 + 1);
    EXPECT_EQ(out.layout, &f.layout);
    EXPECT_EQ(out.width, 4u);
    // At an odd line the chroma lines would not match: copied instead, same samples.
    ASSERT_TRUE(scaler.prepare(f.planes, geometry({2, 1, 4, 4}, {0, 0, 4, 4}, 0), &out));
    EXPECT_NE(out.layout, &f.layout);
    EXPECT_EQ(rows(out.y, out.layout->y_stride, 4, 4), rows(f.y.data() + 8 + 2, 8, 4, 4));
}

TEST(ViewScaler, QuarterTurnIsExactAndSwapsChromaFactors) {
    Frame f(4, 2, 2, 1);  // 4:2:2
    view_scaler scaler;
    view_planes out;
    // A clockwise quarter turn of the 4x2 Y plane (0 1 2 3 / 4 5 6 7) gives a plane 2 wide and 4
    // high. Each of its rows is one input column read from bottom to top.
    ASSERT_TRUE(scaler.prepare(f.planes, geometry({0, 0, 4, 2}, {0, 0, 2, 4}, 90), &out));
    EXPECT_EQ(out.hfactor, 1);
    EXPECT_EQ(out.vfactor, 2);
    EXPECT_EQ(rows(out.y, out.layout->y_stride, 2, 4),
              (std::vector<uint8_t>{4, 0, 5, 1, 6, 2, 7, 3}));
    // U was 2x2 (100 101 / 102 103): turned clockwise, 2 wide and 2 high.
    EXPECT_EQ(rows(out.u, out.layout->u_stride, 2, 2), (std::vector<uint8_t>{102, 100, 103, 101}));
    // A half turn reverses the order of every sample and leaves the chroma factors as they were.
    ASSERT_TRUE(scaler.prepare(f.planes, geometry({0, 0, 4, 2}, {0, 0, 4, 2}, 180), &out));
    EXPECT_EQ(rows(out.y, out.layout->y_stride, 4, 2),
              (std::vector<uint8_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(out.hfactor, 2);
}

TEST(ViewScaler, SingleFieldReadsItsOwnLinesOnly) {
    Frame f(2, 4, 1, 1, FRAME_FIELD_SINGLE | FRAME_FIELD_ODD);
    view_scaler scaler;
    view_planes out;
    // The odd lines (2 3 / 6 7) stretched back to the frame's height: every line from them.
    ASSERT_TRUE(scaler.prepare(f.planes, geometry({0, 0, 2, 4}, {0, 0, 2, 2}, 180), &out));
    EXPECT_EQ(out.layout->field_flags, 0);
    EXPECT_EQ(rows(out.y, out.layout->y_stride, 2, 2), (std::vector<uint8_t>{7, 6, 3, 2}));
}

TEST(ViewScaler, ScratchPlanesStayWhileTheViewStays) {
    Frame f(64, 36, 2, 2);
    view_scaler scaler;
    view_planes first, again, other;
    const view_geometry g = geometry({0, 0, 64, 36}, {0, 0, 128, 72}, 0);
    ASSERT_TRUE(scaler.prepare(f.planes, g, &first));
    ASSERT_TRUE(scaler.prepare(f.planes, g, &again));
    // With the same geometry twice, the same scratch Y plane comes back.
    EXPECT_EQ(first.y, again.y);
    // A different destination size gives planes of that size.
    ASSERT_TRUE(scaler.prepare(f.planes, geometry({0, 0, 64, 36}, {0, 0, 32, 18}, 0), &other));
    EXPECT_EQ(other.width, 32u);
    // A flat plane stays flat whatever the filter.
    std::memset(f.y.data(), 77, f.y.size());
    // The frame's samples are read again on each call: after the frame is filled with 77, the
    // reused geometry gives 77 everywhere in its 128x72 output.
    ASSERT_TRUE(scaler.prepare(f.planes, g, &first));
    EXPECT_EQ(rows(first.y, first.layout->y_stride, 128, 72), std::vector<uint8_t>(128 * 72, 77));
}

TEST(ViewScaler, RefusesWhatTheConvertersCannotDraw) {
    Frame f(8, 8, 3, 1);
    view_scaler scaler;
    view_planes out;
    // A horizontal chroma factor of 3 is refused.
    EXPECT_FALSE(scaler.prepare(f.planes, geometry({0, 0, 8, 8}, {0, 0, 4, 4}, 0), &out));
    Frame g(8, 8, 2, 2);
    // So is a destination 40000 samples wide.
    EXPECT_FALSE(scaler.prepare(g.planes, geometry({0, 0, 8, 8}, {0, 0, 40000, 4}, 0), &out));
}

}  // namespace
