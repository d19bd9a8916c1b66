// The view end to end: smooth clips fitted, cut, stretched and turned by the real binary on
// emulated 16 and 32 bpp screens, each pixel compared with a double-precision picture of the same
// geometry, and the bars with the background colour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "e2e_harness.h"

namespace {

// The clip's samples are straight ramps, so that any filter that keeps straight lines straight
// (bilinear, box) gives what the exact position gives: luma across, Cb down, Cr along the
// diagonal. A turn or a misplaced rectangle shows as errors of tens of levels.
struct Ramps {
    double w, h;
    double y(double x, double) const { return 30 + 180 * x / (w - 1); }
    double u(double, double line) const { return 90 + 80 * line / (h - 1); }
    double v(double x, double line) const { return 100 + 60 * (x + line) / (w + h - 2); }
};

// Writes `frames` equal frames of the ramps as a YUV4MPEG2 stream.
std::string write_ramps(const ScratchDir& dir, unsigned w, unsigned h, unsigned hf, unsigned vf,
                        const char* colour_space, const char* aspect, unsigned frames) {
    const Ramps r{double(w), double(h)};
    const unsigned cw = (w + hf - 1) / hf, ch = (h + vf - 1) / vf;
    std::string frame;
    for (unsigned line = 0; line < h; ++line)
        for (unsigned x = 0; x < w; ++x) frame += char(std::lround(r.y(x, line)));
    for (int plane = 0; plane < 2; ++plane) {
        for (unsigned cl = 0; cl < ch; ++cl) {
            for (unsigned cx = 0; cx < cw; ++cx) {
                // A chroma sample stands for the middle of the pixels it covers.
                const double x = std::min<double>(cx * hf + (hf - 1) / 2.0, w - 1);
                const double line = std::min<double>(cl * vf + (vf - 1) / 2.0, h - 1);
                frame += char(std::lround(plane == 0 ? r.u(x, line) : r.v(x, line)));
            }
        }
    }
    const std::string path = dir.file("ramps.y4m");
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << w << " H" << h << " F25:1 Ip " << aspect << " C" << colour_space
        << "\n";
    for (unsigned i = 0; i < frames; ++i) out << "FRAME\n" << frame;
    return path;
}

struct Rect {
    unsigned x, y, w, h;
};
Rect at(unsigned x, unsigned y, unsigned w, unsigned h) { return {x, y, w, h}; }

struct Case {
    const char* name;
    const char* device;  // WxHxBPP[,options]
    unsigned clip_w, clip_h;
    const char* colour_space;  // 444, 422, 420jpeg, 411
    unsigned hf, vf;
    const char* aspect;  // YUV4MPEG2 A field
    const char* settings;
    const char* item_options;
    // What the geometry must come to, worked out by hand: the rectangle, the part of the frame
    // shown (in frame pixels, before turning) and the clockwise turn.
    Rect dest;
    double src_x, src_y, src_w, src_h;
    unsigned rotation;
    unsigned frames = 2;
    // Played as a video file made losslessly from the clip with these encoder arguments (the
    // extension first), rather than as the YUV4MPEG2 clip itself.
    std::vector<std::string> encode = {};
    // The mp4's track matrix set to a quarter turn clockwise, as phones record upright video
    // (this encoder writes no turn of its own).
    bool turned_track = false;
};

// Writes a quarter-turn-clockwise matrix into the mp4's (first) track header.
bool turn_track_quarter(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("tkhd");
    if (at == std::string::npos || at + 60 > bytes.size()) return false;
    // After the type: version and flags, times, track id, duration, reserved, layer, group,
    // volume; version 1 has 64-bit times and duration.
    const size_t matrix = at + (bytes[at + 4] == 1 ? 56 : 44);
    const int32_t turned[9] = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
    std::string big_endian;
    for (int32_t v : turned)
        for (int shift = 24; shift >= 0; shift -= 8)
            big_endian += char((uint32_t(v) >> shift) & 0xff);
    file.clear();
    file.seekp(std::streamoff(matrix));
    file.write(big_endian.data(), std::streamsize(big_endian.size()));
    return bool(file);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// BT.601 limited range, exactly.
void to_rgb(double y, double u, double v, double rgb[3]) {
    const double l = 255.0 / 219.0 * (y - 16), c = 255.0 / 224.0;
    u -= 128;
    v -= 128;
    rgb[0] = l + c * 1.402 * v;
    rgb[1] = l - c * (0.114 * 1.772 / 0.587) * u - c * (0.299 * 1.402 / 0.587) * v;
    rgb[2] = l + c * 1.772 * u;
}

// The exact colour at the screen pixel (sx, sy) inside the rectangle.
void reference(const Case& c, unsigned sx, unsigned sy, double rgb[3]) {
    // Where in the turned picture, 0..1 each way, then where in the frame.
    const double a = (sx - c.dest.x + 0.5) / c.dest.w, b = (sy - c.dest.y + 0.5) / c.dest.h;
    double fx = a, fy = b;
    if (c.rotation == 90) fx = b, fy = 1 - a;
    if (c.rotation == 180) fx = 1 - a, fy = 1 - b;
    if (c.rotation == 270) fx = 1 - b, fy = a;
    const double x = std::clamp(c.src_x + fx * c.src_w - 0.5, 0.0, c.clip_w - 1.0);
    double line = std::clamp(c.src_y + fy * c.src_h - 0.5, 0.0, c.clip_h - 1.0);
    if (std::string(c.item_options) == ",field=odd") {
        // The odd lines alone, each standing for the pair it ends: half a line further down.
        const double last_odd = (c.clip_h - 1) % 2 ? c.clip_h - 1.0 : c.clip_h - 2.0;
        line = std::clamp(c.src_y + fy * c.src_h, 1.0, last_odd);
    }
    const Ramps r{double(c.clip_w), double(c.clip_h)};
    to_rgb(r.y(x, line), r.u(x, line), r.v(x, line), rgb);
}

constexpr unsigned kBackground = 0xFF00FF;  // far from every colour of the ramps

void play_and_compare(const Case& c) {
    ScratchDir clips;
    std::string clip =
        write_ramps(clips, c.clip_w, c.clip_h, c.hf, c.vf, c.colour_space, c.aspect, c.frames);
    if (!c.encode.empty()) {
        if (!have_encoder()) GTEST_SKIP() << "ffmpeg is not installed";
        clip = encode_clip(clip, c.encode);
        ASSERT_FALSE(clip.empty()) << "the encoder could not make the video";
        if (c.turned_track) {
            ASSERT_TRUE(turn_track_quarter(clip)) << clip;
        }
    }
    Driver driver(
        "item=" + clip + c.item_options +
            "\nautostart item=1\nrealtime process=0\nlock memory=0\nbackground=#FF00FF\n" +
            c.settings,
        {"--virtual-fb", c.device, "--unpaced"});
    ASSERT_TRUE(driver.wait_for_item_end()) << driver.status() << driver.log();
    ASSERT_EQ(driver.stop(), 1) << driver.log();
    RgbImage shown;
    ASSERT_TRUE(read_png(driver.snapshot(), &shown)) << driver.log();

    const std::string device = c.device;
    const bool sixteen =
        device.find("x16") != std::string::npos || device.find("x15") != std::string::npos;
    const unsigned bits = sixteen ? 5 : 8;
    const double step = std::ldexp(1.0, 8 - int(bits));
    // 16 bpp adds an ordered dither of up to 7 luma levels before cutting to 5 bits; filtering,
    // chroma positions and fixed point stay within 6 levels on these ramps.
    // One field of 4:2:0 takes every other chroma line, up to a line and a half from its luma.
    const bool field = std::string(c.item_options).find("field") != std::string::npos;
    const double dither = sixteen ? 7 * 255.0 / 219.0 : 0, tolerance = field ? 8 : 6;
    unsigned bar_errors = 0, picture_errors = 0;
    std::string first;
    for (unsigned sy = 0; sy < shown.height; ++sy) {
        for (unsigned sx = 0; sx < shown.width; ++sx) {
            const uint8_t* p = &shown.pixels[(size_t{sy} * shown.width + sx) * 3];
            const bool inside = sx >= c.dest.x && sx < c.dest.x + c.dest.w && sy >= c.dest.y &&
                                sy < c.dest.y + c.dest.h;
            for (int ch = 0; ch < 3; ++ch) {
                const int got = p[ch] >> (8 - bits);
                char text[160];
                if (!inside) {
                    const int want = int((kBackground >> (16 - 8 * ch)) & 0xff) >> (8 - bits);
                    if (got == want) continue;
                    std::snprintf(text, sizeof text, "bar (%u,%u) %c: %d, not %d", sx, sy,
                                  "RGB"[ch], p[ch], want);
                    if (bar_errors++ == 0 && first.empty()) first = text;
                    continue;
                }
                double rgb[3];
                reference(c, sx, sy, rgb);
                const int lo = int(std::floor(std::clamp(rgb[ch] - tolerance, 0.0, 255.0) / step));
                const int hi =
                    int(std::floor(std::clamp(rgb[ch] + dither + tolerance, 0.0, 255.0) / step));
                if (got >= lo && got <= std::min(hi, (1 << bits) - 1)) continue;
                std::snprintf(text, sizeof text, "picture (%u,%u) %c: %d, exact %.1f", sx, sy,
                              "RGB"[ch], p[ch], rgb[ch]);
                if (picture_errors++ == 0 && first.empty()) first = text;
            }
        }
    }
    EXPECT_EQ(0u, bar_errors + picture_errors)
        << bar_errors << " bar and " << picture_errors << " picture channels off; first: " << first;
}

class ViewPictureTest : public ::testing::TestWithParam<Case> {};

TEST_P(ViewPictureTest, SnapshotMatchesReference) { play_and_compare(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Fits, ViewPictureTest,
    ::testing::Values(
        // 161x91 up to 400 wide: 400x226, bars above and below.
        Case{"letterbox_up_420_rgb565", "400x300x16", 161, 91, "420jpeg", 2, 2, "A0:0",
             "fit=letterbox\n", "", at(0, 37, 400, 226), 0, 0, 161, 91, 0},
        Case{"letterbox_up_420_rgb888_odd_field", "400x300x32", 161, 91, "420jpeg", 2, 2, "A0:0",
             "fit=letterbox\n", ",field=odd", at(0, 37, 400, 226), 0, 0, 161, 91, 0},
        // 321x243 down: the lines cut evenly, 241 of them shown.
        Case{"crop_down_422_bgr888", "200x150x32,bgr", 321, 243, "422", 2, 1, "A1:1", "fit=crop\n",
             "", at(0, 0, 200, 150), 0, 1, 321, 241, 0},
        // Turned onto a portrait screen: 243x321 into 150x200 is 150x198.
        Case{"letterbox_rotate90_444_rgb888", "150x200x32", 321, 243, "444", 1, 1, "A1:1",
             "fit=letterbox\nrotate=90\n", "", at(0, 1, 150, 198), 0, 0, 321, 243, 90},
        Case{"letterbox_rotate270_420_rgb565", "150x200x16", 321, 243, "420jpeg", 2, 2, "A1:1",
             "fit=letterbox\nrotate=270\n", "", at(0, 1, 150, 198), 0, 0, 321, 243, 270},
        // A window, stretched and upside down; 4:1:1 turns into 1:4 chroma on the way.
        Case{"stretch_window_rotate180_411_bgr565", "300x200x16,bgr", 161, 91, "411", 4, 1, "A1:1",
             "fit=stretch\nrotate=180\nwindow=20,10,200,150\n", "", at(20, 10, 200, 150), 0, 0, 161,
             91, 180},
        Case{"stretch_rotate90_411_rgb888", "120x180x32", 161, 91, "411", 4, 1, "A1:1",
             "fit=stretch\nrotate=90\n", "", at(0, 0, 120, 180), 0, 0, 161, 91, 90},
        // Own size, cut evenly (at an odd line: copied, not drawn in place).
        Case{"centre_cut_420_rgb888", "100x60x32", 161, 91, "420jpeg", 2, 2, "A1:1", "fit=centre\n",
             "", at(0, 0, 100, 60), 30, 15, 100, 60, 0},
        Case{"centre_small_422_rgb565_green5", "200x120x16,green5", 161, 91, "422", 2, 1, "A1:1",
             "fit=centre\n", "", at(19, 14, 161, 91), 0, 0, 161, 91, 0},
        // Samples twice as wide as tall: 100x100 stands as 200x100.
        Case{"letterbox_sample_aspect_rgb888", "400x300x32", 100, 100, "444", 1, 1, "A2:1",
             "fit=letterbox\n", "", at(0, 50, 400, 200), 0, 0, 100, 100, 0},
        // 15 and 24 bpp: the bars' bytes follow the device's format too.
        Case{"letterbox_down_422_bgr555", "160x120x15,bgr", 321, 243, "422", 2, 1, "A1:1",
             "fit=letterbox\n", "", at(0, 0, 159, 120), 0, 0, 321, 243, 0},
        Case{"letterbox_rotate90_420_rgb24", "120x160x24", 161, 91, "420jpeg", 2, 2, "A1:1",
             "fit=letterbox\nrotate=90\n", "", at(15, 0, 90, 160), 0, 0, 161, 91, 90},
        // Page flipping: each page carries its bars, whichever is shown last.
        Case{"letterbox_flip_2_rgb888", "400x300x32,vyres=600", 161, 91, "420jpeg", 2, 2, "A0:0",
             "fit=letterbox\nvsync=2\n", "", at(0, 37, 400, 226), 0, 0, 161, 91, 0, 2},
        Case{"letterbox_flip_3_rgb565", "400x300x16,vyres=600", 161, 91, "420jpeg", 2, 2, "A0:0",
             "fit=letterbox\nvsync=2\n", "", at(0, 37, 400, 226), 0, 0, 161, 91, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Video files say how they are meant to be shown: a track matrix turning the picture a quarter
// clockwise, and samples twice as wide as tall. The encoder takes odd sizes in 4:4:4 only.
const std::vector<std::string> kLosslessMp4 = {".mp4", "-c:v",     "libx264", "-qp",
                                               "0",    "-pix_fmt", "yuv444p"};
const std::vector<std::string> kWideSamplesMp4 = {
    ".mp4", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv444p", "-vf", "setsar=2/1"};
INSTANTIATE_TEST_SUITE_P(
    Video, ViewPictureTest,
    ::testing::Values(
        // 91x161 as turned, into 150x200: 113x200.
        Case{"mp4_turned_by_its_matrix", "150x200x32", 161, 91, "444", 1, 1, "A1:1",
             "fit=letterbox\n", "", at(18, 0, 113, 200), 0, 0, 161, 91, 90, 2, kLosslessMp4, true},
        // The setting turns on from the item's own quarter turn: upside down in all.
        Case{"mp4_turned_and_rotate90", "200x150x32", 161, 91, "444", 1, 1, "A1:1",
             "fit=letterbox\nrotate=90\n", "", at(0, 18, 200, 113), 0, 0, 161, 91, 180, 2,
             kLosslessMp4, true},
        Case{"mp4_wide_samples", "400x300x16", 100, 100, "444", 1, 1, "A1:1", "fit=letterbox\n", "",
             at(0, 50, 400, 200), 0, 0, 100, 100, 0, 2, kWideSamplesMp4}),
    [](const auto& info) { return std::string(info.param.name); });

// Live changes take effect at the next frame: no reopen, no restart of the item; a bad value is
// refused in one line and the view stays; the status shows the view only when it is not none.
TEST(ViewLive, ChangesTakeEffectWithoutRestart) {
    Driver d("item=pattern:bars,160x90\nautostart item=1\nrealtime process=0\nlock memory=0\n",
             {"--virtual-fb", "320x240x32"});
    ASSERT_TRUE(d.wait_for_status("\"*active\":\"1,")) << d.log();
    EXPECT_EQ(d.status().find(",view="), std::string::npos) << d.status();

    EXPECT_EQ(d.ctl({"set", "fit", "letterbox"}), "{\"ok\":true}\n");
    ASSERT_TRUE(d.wait_for_status(",view=0,30,320x180,fit=letterbox,rotate=0,vscale="))
        << d.status();
    // A refused value answers nothing on vexa_ctl's standard output: the reason goes to its
    // standard error and it exits non-zero.
    EXPECT_EQ(d.ctl({"set", "fit", "zoom"}), "");
    ASSERT_TRUE(d.wait_for_log("WARNING: fit=zoom is not")) << d.log();
    EXPECT_EQ(d.ctl({"set", "rotate", "90"}), "{\"ok\":true}\n");
    // 90x160 turned into 320x240: 135x240.
    ASSERT_TRUE(d.wait_for_status(",view=92,0,135x240,fit=letterbox,rotate=90,")) << d.status();
    EXPECT_EQ(d.ctl({"set", "window", "0,0,400,10"}), "");
    ASSERT_TRUE(
        d.wait_for_log("WARNING: window=0,0,400,10 does not lie within the visible 320x240"))
        << d.log();
    // Red bars, then back to no view: what the view drew around the picture goes with it.
    const auto pixel_at = [&d](unsigned x, unsigned y) {
        RgbImage shown;
        if (!read_png(d.snapshot(), &shown) || x >= shown.width || y >= shown.height) return -1;
        const uint8_t* p = &shown.pixels[(size_t{y} * shown.width + x) * 3];
        return p[0] << 16 | p[1] << 8 | p[2];
    };
    const auto wait_for_pixel = [&pixel_at](unsigned x, unsigned y, int rgb) {
        for (int i = 0; i < 300; ++i) {
            if (pixel_at(x, y) == rgb) return true;
            usleep(10000);
        }
        return false;
    };
    EXPECT_EQ(d.ctl({"set", "background", "#FF0000"}), "{\"ok\":true}\n");
    ASSERT_TRUE(wait_for_pixel(10, 120, 0xFF0000)) << pixel_at(10, 120);
    EXPECT_EQ(d.ctl({"set", "fit", "none"}), "{\"ok\":true}\n");
    ASSERT_TRUE(d.wait_for_status("\"*active\":\"1,")) << d.log();
    EXPECT_EQ(d.status().find(",view="), std::string::npos) << d.status();
    EXPECT_TRUE(wait_for_pixel(10, 120, 0)) << pixel_at(10, 120);

    const int resets = d.log_count("Reset media item");
    EXPECT_EQ(d.stop(), 1) << d.log();
    EXPECT_EQ(resets, 1) << "the configuration's item line only\n" << d.log();
    EXPECT_EQ(d.log_count("reopening"), 0) << d.log();
    EXPECT_EQ(d.log_count("Using framebuffer"), 1) << d.log();
}

}  // namespace
