/*
 * Checks that a device spec's log= option makes VirtualFramebuffers write each device's calls to
 * its own file as they happen. The fixture makes a fresh temporary directory and adds two devices
 * that log to fb0.log and fb1.log. Tests drive calls through the devices and compare each file
 * with the in-memory log() or with expected lines. The file can say more than log() does:
 * restoring calls also state whether they differ from, or put back, what the device had when
 * opened.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/virtual_framebuffers.h"

namespace platform {
namespace {

// Returns the file's lines without their newlines; a file that cannot be opened gives an empty
// vector, which the tests take as no logged calls.
std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Two logging devices in a private directory.
class CallLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // Falls back to /tmp when TMPDIR is unset or empty; mkdtemp replaces the six X's in place,
        // so it writes into the string's own buffer.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexa-calllog-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
        std::string error;
        // add returns the new device's index, so 0 and 1 also prove these are fb0 and fb1; on
        // failure the reason is left in error.
        ASSERT_EQ(devices.add(("8x4x16,direct,log=" + first()).c_str(), &error), 0) << error;
        ASSERT_EQ(devices.add(("8x4x32,log=" + second()).c_str(), &error), 1) << error;
    }
    void TearDown() override {
        // The log files go first because rmdir only removes an empty directory.
        unlink(first().c_str());
        unlink(second().c_str());
        rmdir(dir.c_str());
    }
    std::string first() const { return dir + "/fb0.log"; }
    std::string second() const { return dir + "/fb1.log"; }

    std::string dir;
    VirtualFramebuffers devices;
};

TEST_F(CallLogTest, FileHoldsTheSameCallsAsTheyHappen) {
    int fd = devices.open("/dev/fb0", 2);
    fb_var_screeninfo var{};
    ASSERT_EQ(devices.ioctl(fd, FBIOGET_VSCREENINFO, &var), 0);
    ASSERT_NE(devices.map_shared(fd, 64), nullptr);
    // 8x4 pixels at 16 bits is 64 bytes of screen memory, so 65 is refused, and the refusal is
    // still a logged call.
    EXPECT_EQ(devices.map_shared(fd, 65), nullptr);
    ASSERT_EQ(devices.close(fd), 0);
    // Read while the devices still exist: nothing waits in a buffer for the end.
    EXPECT_EQ(read_lines(first()), devices.log());
    // open, get screen info, map, the failed map and close make the five entries.
    EXPECT_EQ(devices.log().size(), 5u);
    EXPECT_TRUE(read_lines(second()).empty()) << "no call reached fb1";
}

TEST_F(CallLogTest, RestoringCallsSayWhatTheyPutBack) {
    int fd0 = devices.open("/dev/fb0", 2);
    fb_var_screeninfo opened{};
    devices.ioctl(fd0, FBIOGET_VSCREENINFO, &opened);
    std::vector<uint16_t> saved_r(64), saved_g(64), saved_b(64), ramp(64);
    fb_cmap saved{0, 64, saved_r.data(), saved_g.data(), saved_b.data(), nullptr};
    fb_cmap ramps{0, 64, ramp.data(), ramp.data(), ramp.data(), nullptr};
    devices.ioctl(fd0, FBIOGETCMAP, &saved);
    devices.ioctl(fd0, FBIOPUTCMAP, &ramps);
    auto* screen = static_cast<uint8_t*>(devices.map_shared(fd0, 64));
    screen[63] = 1;
    devices.unmap(screen, 64);
    screen = static_cast<uint8_t*>(devices.map_shared(fd0, 64));
    screen[63] = 0;
    devices.unmap(screen, 64);
    fb_var_screeninfo other = opened;
    // The logged size 4x4x16 below comes from this xres with the opened 4 rows and 16 bits.
    other.yoffset = 0;
    other.xres = 4;
    devices.ioctl(fd0, FBIOPUT_VSCREENINFO, &other);
    devices.ioctl(fd0, FBIOPUTCMAP, &saved);
    // Makes putting back the opened mode fail, so that call is logged only as failed; clear_faults
    // lets the identical call after it through.
    devices.fail_mode_restore();
    devices.ioctl(fd0, FBIOPUT_VSCREENINFO, &opened);
    devices.clear_faults();
    devices.ioctl(fd0, FBIOPUT_VSCREENINFO, &opened);
    devices.set_console_graphics(false, 0);  // on no one device: both files
    int fd1 = devices.open("/dev/fb1", 2);
    devices.close(fd1);
    devices.close(fd0);

    std::vector<std::string> expected = {
        "open /dev/fb0",
        "ioctl FBIOGET_VSCREENINFO",
        "ioctl FBIOGETCMAP",
        "ioctl FBIOPUTCMAP differs-from-original",
        "map 64",
        "unmap 64 nonzero",
        "map 64",
        "unmap 64 zeroed",
        "ioctl FBIOPUT_VSCREENINFO 4x4x16 differs-from-opened",
        "ioctl FBIOPUTCMAP restores-original",
        "ioctl FBIOPUT_VSCREENINFO failed",
        "ioctl FBIOPUT_VSCREENINFO 8x4x16 as-opened",
        "console text",
        "close",
    };
    EXPECT_EQ(read_lines(first()), expected);
    EXPECT_EQ(read_lines(second()),
              (std::vector<std::string>{"console text", "open /dev/fb1", "close"}));
    // Entry 5 is the first unmap; the file adds the length and whether the memory was left zeroed.
    EXPECT_EQ(devices.log()[5], "unmap") << "the in-memory log keeps its short form";
}

TEST(CallLogFile, UnopenablePathIsASpecError) {
    VirtualFramebuffers devices;
    std::string error;
    // A log file that cannot be opened refuses the whole spec: add returns -1, adds no device, and
    // gives a one-line reason quoting the path.
    EXPECT_EQ(devices.add("8x4x16,log=/nonexistent-dir/fb.log", &error), -1);
    EXPECT_EQ(devices.count(), 0);
    EXPECT_NE(error.find("cannot open virtual framebuffer log \"/nonexistent-dir/fb.log\": "),
              std::string::npos)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
