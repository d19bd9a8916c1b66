// Where each frame lands: every fit and rotation, odd and tiny frames, sample aspects, frames
// larger and smaller than the screen, windows at its edges.
#include "pixel/view_geometry.h"

#include <gtest/gtest.h>

// Failures show rectangles as such (found by lookup in view_rect's namespace).
void PrintTo(const view_rect& r, std::ostream* os) {
    *os << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

namespace {

// One row of the table: the request given to compute_view, and the source part of the frame, the
// destination rectangle in the window and the turn in degrees it must give back.
struct Case {
    const char* name;
    view_request request;
    view_rect source;
    view_rect dest;
    unsigned rotation;
};

// Fills a view_request field by field. When left out, the sample aspect is 1:1 and neither the
// setting nor the item turns the picture.
view_request req(uint32_t fw, uint32_t fh, view_fit fit, view_rect window, unsigned rotate = 0,
                 uint32_t sar_num = 1, uint32_t sar_den = 1, unsigned item_rotation = 0) {
    view_request r;
    r.frame_w = fw;
    r.frame_h = fh;
    r.fit = fit;
    r.window = window;
    r.rotate = rotate;
    r.sar_num = sar_num;
    r.sar_den = sar_den;
    r.item_rotation = item_rotation;
    return r;
}

// Screens the table draws on: a 1024x600 landscape panel, a 1920x1080 screen and the same screen
// turned to portrait.
const view_rect kPanel{0, 0, 1024, 600};
const view_rect kFullHd{0, 0, 1920, 1080};
const view_rect kPortrait{0, 0, 1080, 1920};

// Worked rows. letterbox_down scales 1920 to 1024, so 1080 becomes 576, with (600-576)/2 = 12
// lines above. crop_down keeps 1080 lines and takes 1080*1024/600 = 1843 columns, from
// (1920-1843)/2 = 38. sar_pal_letterbox widens 720 by 16/15 to 768, which at 600 high is 800 wide,
// from 112. rotate270_panel turns the frame to 1080x1920, which at 600 high is 338 wide, from 343.
// crop_rotate90 takes 1080*600/1024 = 633 columns from 643. item180_setting270 turns 180+270 = 450
// degrees, that is 90.
const Case kCases[] = {
    // Larger than the screen.
    {"letterbox_down",
     req(1920, 1080, view_fit::letterbox, kPanel),
     {0, 0, 1920, 1080},
     {0, 12, 1024, 576},
     0},
    {"crop_down", req(1920, 1080, view_fit::crop, kPanel), {38, 0, 1843, 1080}, kPanel, 0},
    {"stretch_down", req(1920, 1080, view_fit::stretch, kPanel), {0, 0, 1920, 1080}, kPanel, 0},
    {"centre_cut", req(1920, 1080, view_fit::centre, kPanel), {448, 240, 1024, 600}, kPanel, 0},
    // Smaller than the screen.
    {"letterbox_up", req(640, 360, view_fit::letterbox, kFullHd), {0, 0, 640, 360}, kFullHd, 0},
    {"centre_small",
     req(640, 360, view_fit::centre, kFullHd),
     {0, 0, 640, 360},
     {640, 360, 640, 360},
     0},
    {"crop_up_taller", req(640, 480, view_fit::crop, kFullHd), {0, 60, 640, 360}, kFullHd, 0},
    // Odd sizes and a single pixel.
    {"letterbox_odd",
     req(321, 243, view_fit::letterbox, {0, 0, 400, 300}),
     {0, 0, 321, 243},
     {2, 0, 396, 300},
     0},
    {"letterbox_1x1", req(1, 1, view_fit::letterbox, kPanel), {0, 0, 1, 1}, {212, 0, 600, 600}, 0},
    {"crop_1x1", req(1, 1, view_fit::crop, kPanel), {0, 0, 1, 1}, kPanel, 0},
    {"centre_1x1", req(1, 1, view_fit::centre, kPanel), {0, 0, 1, 1}, {511, 299, 1, 1}, 0},
    {"none_is_centre", req(3, 3, view_fit::none, {0, 0, 4, 4}), {0, 0, 3, 3}, {0, 0, 3, 3}, 0},
    // Sample aspects: a PAL 4:3 frame is 768 wide on screen, an anamorphic 16:9 one 1024.
    {"sar_pal_letterbox",
     req(720, 576, view_fit::letterbox, kPanel, 0, 16, 15),
     {0, 0, 720, 576},
     {112, 0, 800, 600},
     0},
    {"sar_wide_crop",
     req(720, 576, view_fit::crop, kFullHd, 0, 64, 45),
     {0, 0, 720, 576},
     kFullHd,
     0},
    {"sar_wide_crop_panel",
     req(720, 576, view_fit::crop, kPanel, 0, 64, 45),
     {14, 0, 691, 576},
     kPanel,
     0},
    {"sar_unknown_is_square",
     req(640, 480, view_fit::letterbox, kPanel, 0, 0, 0),
     {0, 0, 640, 480},
     {112, 0, 800, 600},
     0},
    {"sar_ignored_by_centre",
     req(100, 100, view_fit::centre, kPanel, 0, 2, 1),
     {0, 0, 100, 100},
     {462, 250, 100, 100},
     0},
    // Rotations: the whole picture turned onto a portrait screen; the cut part of a 5x4 frame in
    // a 3x3 window, which tells every turn from the others.
    {"rotate90_portrait",
     req(1920, 1080, view_fit::letterbox, kPortrait, 90),
     {0, 0, 1920, 1080},
     kPortrait,
     90},
    {"rotate270_panel",
     req(1920, 1080, view_fit::letterbox, kPanel, 270),
     {0, 0, 1920, 1080},
     {343, 0, 338, 600},
     270},
    {"rotate180_stretch",
     req(640, 360, view_fit::stretch, kPanel, 180),
     {0, 0, 640, 360},
     kPanel,
     180},
    {"cut_rotate0", req(5, 4, view_fit::centre, {0, 0, 3, 3}, 0), {1, 0, 3, 3}, {0, 0, 3, 3}, 0},
    {"cut_rotate90", req(5, 4, view_fit::centre, {0, 0, 3, 3}, 90), {1, 1, 3, 3}, {0, 0, 3, 3}, 90},
    {"cut_rotate180",
     req(5, 4, view_fit::centre, {0, 0, 3, 3}, 180),
     {1, 1, 3, 3},
     {0, 0, 3, 3},
     180},
    {"cut_rotate270",
     req(5, 4, view_fit::centre, {0, 0, 3, 3}, 270),
     {1, 0, 3, 3},
     {0, 0, 3, 3},
     270},
    {"crop_rotate90", req(1920, 1080, view_fit::crop, kPanel, 90), {643, 0, 633, 1080}, kPanel, 90},
    // The item's own turn comes first, the setting's after it.
    {"item90_setting270",
     req(640, 360, view_fit::letterbox, kFullHd, 270, 1, 1, 90),
     {0, 0, 640, 360},
     kFullHd,
     0},
    {"item180_setting270",
     req(640, 360, view_fit::letterbox, kPortrait, 270, 1, 1, 180),
     {0, 0, 640, 360},
     kPortrait,
     90},
    {"item90_sar",
     req(720, 576, view_fit::letterbox, {0, 0, 600, 1024}, 0, 16, 15, 90),
     {0, 0, 720, 576},
     {0, 112, 600, 800},
     90},
    // Windows at the screen's edges.
    {"window_bottom_right",
     req(1920, 1080, view_fit::letterbox, {824, 400, 200, 200}),
     {0, 0, 1920, 1080},
     {824, 443, 200, 113},
     0},
    {"window_one_pixel",
     req(1920, 1080, view_fit::letterbox, {1023, 599, 1, 1}),
     {0, 0, 1920, 1080},
     {1023, 599, 1, 1},
     0},
    {"window_left_strip_crop",
     req(1920, 1080, view_fit::crop, {0, 0, 100, 600}),
     {870, 0, 180, 1080},
     {0, 0, 100, 600},
     0},
    {"window_top_stretch",
     req(33, 17, view_fit::stretch, {0, 0, 1024, 1}),
     {0, 0, 33, 17},
     {0, 0, 1024, 1},
     0},
};

// Each row is checked for its exact rectangles and turn, then against bounds that must hold
// whatever the expected values are.
TEST(ViewGeometry, Table) {
    for (const Case& c : kCases) {
        // Names the failing row in every message below, since one test runs all rows.
        SCOPED_TRACE(c.name);
        const view_geometry g = compute_view(c.request);
        EXPECT_EQ(c.source, g.source);
        EXPECT_EQ(c.dest, g.dest);
        EXPECT_EQ(c.rotation, g.rotation);
        // Never outside the frame nor the window.
        EXPECT_LE(g.source.x + g.source.w, c.request.frame_w);
        EXPECT_LE(g.source.y + g.source.h, c.request.frame_h);
        // The destination may leave borders inside the window, as the letterbox and centre rows
        // do, but never starts before the window.
        EXPECT_GE(g.dest.x, c.request.window.x);
        EXPECT_GE(g.dest.y, c.request.window.y);
        EXPECT_LE(g.dest.x + g.dest.w, c.request.window.x + c.request.window.w);
        EXPECT_LE(g.dest.y + g.dest.h, c.request.window.y + c.request.window.h);
    }
}

// unscaled() is expected true here only where source and destination are the same size and nothing
// turns.
TEST(ViewGeometry, UnscaledOnlyWithoutTurnOrScale) {
    // A 1024x600 frame letterboxed into the 1024x600 panel maps one to one.
    EXPECT_TRUE(compute_view(req(1024, 600, view_fit::letterbox, kPanel)).unscaled());
    // Centre cuts a 1024x600 part out of 1920x1080 at its own size, so a larger frame can still be
    // unscaled.
    EXPECT_TRUE(compute_view(req(1920, 1080, view_fit::centre, kPanel)).unscaled());
    // The sizes match, but a half turn is enough to make it false.
    EXPECT_FALSE(compute_view(req(1024, 600, view_fit::letterbox, kPanel, 180)).unscaled());
    // Letterboxing 1920x1080 down to 1024x576 scales the picture, so the result is false.
    EXPECT_FALSE(compute_view(req(1920, 1080, view_fit::letterbox, kPanel)).unscaled());
}

}  // namespace
