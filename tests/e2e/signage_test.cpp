// Signage in the real binary: pictures made by the encoder at test time (PNG, JPEG) are shown once
// and held with the process idle; a looping playlist of pictures and a clip changes entries with
// the device open throughout and never a cleared screen; moves and the place in the status; a live
// change of item draws the new picture over the old one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>

#include "e2e_harness.h"

namespace {

std::string config(const std::string& item) {
    return "item=" + item + "\nautostart item=1\nrealtime process=0\nlock memory=0\n";
}

// A picture of one colour ("0x3080C0"), or of the encoder's test pattern when colour is empty.
std::string make_picture(const ScratchDir& dir, const std::string& name, const std::string& colour,
                         const std::string& size = "96x64") {
    const std::string path = dir.file(name);
    const std::string source =
        colour.empty() ? "testsrc2=size=" + size : "color=c=" + colour + ":size=" + size;
    if (run_to_end({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    source, "-frames:v", "1", path},
                   dir.file("ffmpeg.log")) != 0)
        return "";
    return path;
}

uint64_t status_number(const std::string& status, const std::string& name) {
    const size_t at = status.find("\"" + name + "\":");
    return at == std::string::npos
               ? 0
               : std::strtoull(status.c_str() + at + name.size() + 3, nullptr, 10);
}

double status_cpu(const std::string& status) {
    const size_t at = status.find(",cpu=");
    return at == std::string::npos ? 100.0 : std::strtod(status.c_str() + at + 5, nullptr);
}

// The mean colour of an image.
struct mean_rgb {
    double r = 0, g = 0, b = 0;
};
mean_rgb mean_of(const RgbImage& image) {
    mean_rgb m;
    const size_t n = image.pixels.size() / 3;
    for (size_t i = 0; i < n; ++i) {
        m.r += image.pixels[3 * i];
        m.g += image.pixels[3 * i + 1];
        m.b += image.pixels[3 * i + 2];
    }
    if (n) m.r /= n, m.g /= n, m.b /= n;
    return m;
}

int count_lines(const std::string& path, const std::string& prefix) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
}

// What the screen showed, sampled from the snapshot written after every frame: red, blue, the
// clip (anything else that is not black), or black.
std::set<char> watch_screen(const Driver& d, double seconds, int* black) {
    std::set<char> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        RgbImage image;
        // A snapshot being rewritten cannot be read: the next one is.
        if (read_png(d.snapshot(), &image)) {
            const mean_rgb m = mean_of(image);
            if (m.r < 8 && m.g < 8 && m.b < 8) {
                ++*black;
            } else if (m.r > 200 && m.g < 40 && m.b < 40) {
                seen.insert('r');
            } else if (m.b > 200 && m.r < 40 && m.g < 40) {
                seen.insert('b');
            } else {
                seen.insert('c');
            }
        }
        usleep(5000);
    }
    return seen;
}

// Also with ,loop, which must not decode the picture again, and with page flipping.
TEST(Signage, PicturesAreShownOnceAndHeldWithTheProcessIdle) {
    if (!have_encoder()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir pics;
    const struct {
        const char* name;
        const char* options;
        const char* vsync;
    } cases[] = {{"held.png", "", "0"}, {"held.png", ",loop", "2"}, {"held.jpg", "", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.options + " vsync=" + c.vsync);
        const std::string picture = make_picture(pics, c.name, "");
        ASSERT_FALSE(picture.empty());
        Driver d(config(picture + c.options) + "vsync=" + c.vsync + "\n",
                 {"--virtual-fb", "96x64x32,vyres=128"});
        ASSERT_TRUE(d.wait_for_status("\"frames\":1,")) << d.status() << d.log();
        d.status();  // the CPU figure counts from here
        sleep(3);
        const std::string status = d.status();
        EXPECT_EQ(1u, status_number(status, "frames")) << status;
        EXPECT_NE(std::string::npos, status.find("\"status\":\"playing\"")) << status;
        EXPECT_LT(status_cpu(status), 3.0) << status;
        RgbImage shown, expected;
        ASSERT_TRUE(read_png(d.snapshot(), &shown));
        if (std::string(c.name) == "held.png") {
            ASSERT_TRUE(read_png(picture, &expected));
            // 4:2:0 YUV on the way: compared on the mean, the pattern's sharp edges blur.
            const mean_rgb a = mean_of(shown), b = mean_of(expected);
            EXPECT_NEAR(a.r, b.r, 6);
            EXPECT_NEAR(a.g, b.g, 6);
            EXPECT_NEAR(a.b, b.b, 6);
        }
        EXPECT_EQ(d.stop(), 1);
        EXPECT_EQ(1, d.log_count("Using framebuffer: /dev/fb0")) << d.log();
    }
}

TEST(Signage, APlaylistChangesEntriesWithoutAClearedScreen) {
    if (!have_encoder()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir pics;
    const std::string red = make_picture(pics, "red.png", "0xFF0000");
    const std::string blue = make_picture(pics, "blue.jpg", "0x0000FF");
    const std::string y4m = make_clip("testsrc2", "96x64", "yuv420p", 10);
    ASSERT_FALSE(red.empty() || blue.empty() || y4m.empty());
    const std::string clip = encode_clip(y4m, {".mkv", "-c:v", "ffv1"});
    ASSERT_FALSE(clip.empty());
    std::ofstream(pics.file("list.m3u")) << "#EXTM3U\n#EXTINF:0.6,red\nred.png\n"
                                         << clip << "\nblue.jpg,duration=0.6\nmissing.png\n";
    const std::string calls = pics.file("fb0.log");
    Driver d(config(pics.file("list.m3u") + ",loop"), {"--virtual-fb", "96x64x32,log=" + calls});
    ASSERT_TRUE(d.wait_for_status("\"*active\":\"1,")) << d.log();
    const int resets = d.log_count("Reset media item");
    int black = 0;
    EXPECT_EQ((std::set<char>{'r', 'b', 'c'}), watch_screen(d, 3.5, &black)) << d.log();
    EXPECT_EQ(0, black);
    EXPECT_EQ(0, count_lines(calls, "close")) << read_file(calls);
    EXPECT_EQ(1, count_lines(calls, "open /dev/fb0")) << read_file(calls);
    EXPECT_EQ(resets, d.log_count("Reset media item")) << d.log();
    EXPECT_LE(2, d.log_count("missing.png': No such file or directory; skipped")) << d.log();

    EXPECT_EQ("{\"ok\":true}\n", d.ctl({"goto", "3"}));
    EXPECT_TRUE(d.wait_for_status("\"place\":\"3/4\"", 0.5)) << d.status();
    EXPECT_NE(std::string::npos, d.status().find("/blue.jpg,duration=0.6\",\"place\""))
        << d.status();
    // Refused: vexa_ctl tells it on standard error and prints nothing.
    EXPECT_EQ("", d.ctl({"goto", "9"}));
    EXPECT_EQ(d.stop(), 1);
}

TEST(Signage, ALiveChangeOfItemDrawsOverTheLastPicture) {
    if (!have_encoder()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir pics;
    const std::string red = make_picture(pics, "red.png", "0xFF0000");
    const std::string blue = make_picture(pics, "blue.png", "0x0000FF");
    ASSERT_FALSE(red.empty() || blue.empty());
    const std::string calls = pics.file("fb0.log");
    Driver d(config(red), {"--virtual-fb", "96x64x32,log=" + calls});
    ASSERT_TRUE(d.wait_for_status("\"frames\":1,")) << d.log();
    EXPECT_EQ("{\"ok\":true}\n", d.ctl({"set", "item", blue}));
    // Red until blue is drawn over it (how soon depends on the machine), then blue only; never
    // a cleared screen in between.
    int black = 0;
    const std::set<char> around = watch_screen(d, 1.0, &black);
    EXPECT_TRUE(around.count('b') && !around.count('c')) << d.log();
    EXPECT_EQ((std::set<char>{'b'}), watch_screen(d, 0.5, &black)) << d.log();
    EXPECT_EQ(0, black);
    EXPECT_EQ(0, count_lines(calls, "close")) << read_file(calls);
    EXPECT_EQ(1, count_lines(calls, "open /dev/fb0")) << read_file(calls);
    EXPECT_EQ(d.stop(), 1);
}

// With a fit, entries of other sizes are scaled into the open device: it is never reopened.
TEST(Signage, WithAFitEntriesOfAnotherSizeKeepTheDeviceOpen) {
    if (!have_encoder()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir pics;
    const std::string red = make_picture(pics, "red.png", "0xFF0000", "96x64");
    const std::string blue = make_picture(pics, "blue.png", "0x0000FF", "40x30");
    ASSERT_FALSE(red.empty() || blue.empty());
    std::ofstream(pics.file("list.m3u")) << "red.png,duration=0.4\nblue.png,duration=0.4\n";
    const std::string calls = pics.file("fb0.log");
    Driver d(config(pics.file("list.m3u") + ",loop") + "fit=stretch\n",
             {"--virtual-fb", "96x64x32,log=" + calls});
    ASSERT_TRUE(d.wait_for_status("\"*active\":\"1,")) << d.log();
    int black = 0;
    EXPECT_EQ((std::set<char>{'r', 'b'}), watch_screen(d, 2.0, &black)) << d.log();
    EXPECT_EQ(0, black);
    EXPECT_EQ(0, count_lines(calls, "close")) << read_file(calls);
    EXPECT_EQ(1, count_lines(calls, "open /dev/fb0")) << read_file(calls);
    EXPECT_EQ(0, d.log_count("Active frame size change detected")) << d.log();
    EXPECT_EQ(d.stop(), 1);
}

}  // namespace
