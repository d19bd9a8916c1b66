/*
 * Exercises VirtualFramebuffers, which emulates framebuffer devices: opening and closing /dev/fbN,
 * the screen-info, colour-map, blank, pan and vsync ioctls, shared mapping of screen memory, a
 * /sys/class/graphics tree and console state. Devices come from spec strings given to add, and
 * each call appends an entry to log(), which tests compare with expected lines. Fault setters such
 * as fail_ioctl, fail_map and fail_open make chosen calls fail with a given errno until
 * clear_faults. A replaceable clock lets the vblank test control time exactly.
 */
#include "platform/virtual_framebuffers.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

class VirtualFramebuffersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Device 0: 8x4 at 16 bits with a PCI address and an id, which later appear as its sysfs
        // device link and name.
        ASSERT_EQ(devices.add("8x4x16,pci=0000:01:00.0,id=first"), 0);
        // Device 1: 32 bits with direct colour; the console test shows it is the console's
        // framebuffer.
        ASSERT_EQ(devices.add("8x4x32,direct,kms,fbcon"), 1);
    }
    VirtualFramebuffers devices;
};

TEST_F(VirtualFramebuffersTest, OpensOnlyExistingDevicesAndLogsEachCall) {
    int fd = devices.open("/dev/fb1", 2);
    ASSERT_GE(fd, 0);
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    EXPECT_EQ(devices.ioctl(fd, FBIOGET_VSCREENINFO, &var), 0);
    EXPECT_EQ(devices.ioctl(fd, FBIOGET_FSCREENINFO, &fix), 0);
    EXPECT_EQ(var.bits_per_pixel, 32u);
    EXPECT_EQ(fix.visual, static_cast<uint32_t>(FB_VISUAL_DIRECTCOLOR));
    EXPECT_EQ(devices.close(fd), 0);
    // Only the exact path of an existing device opens: an index past the last device, no index,
    // trailing characters and a different device all fail with ENOENT.
    for (const char* path : {"/dev/fb2", "/dev/fb", "/dev/fb0x", "/dev/null"}) {
        // Cleared so the check below proves that open set ENOENT itself.
        errno = 0;
        EXPECT_EQ(devices.open(path, 2), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
    }
    // fd was closed above, so a second close fails and is logged as "close failed".
    EXPECT_EQ(devices.close(fd), -1);
    std::vector<std::string> expected = {"open /dev/fb1",
                                         "ioctl FBIOGET_VSCREENINFO",
                                         "ioctl FBIOGET_FSCREENINFO",
                                         "close",
                                         "open /dev/fb2 failed",
                                         "open /dev/fb failed",
                                         "open /dev/fb0x failed",
                                         "open /dev/null failed",
                                         "close failed"};
    EXPECT_EQ(devices.log(), expected);
}

TEST_F(VirtualFramebuffersTest, ColourMapIsReadAndWritten) {
    int fd = devices.open("/dev/fb1", 2);
    std::vector<uint16_t> r(16), g(16), b(16);
    // Reads and writes 16 entries starting at entry 4, so r[0] is device entry 4 and r[15] is
    // entry 19.
    fb_cmap cmap{4, 16, r.data(), g.data(), b.data(), nullptr};
    ASSERT_EQ(devices.ioctl(fd, FBIOGETCMAP, &cmap), 0);
    EXPECT_EQ(r[0], devices.device(1).cmap.red[4]);
    uint16_t outside = devices.device(1).cmap.green[3];
    for (int i = 0; i < 16; ++i) r[i] = g[i] = b[i] = static_cast<uint16_t>(i * 100);
    ASSERT_EQ(devices.ioctl(fd, FBIOPUTCMAP, &cmap), 0);
    // Entry 4 + 15 = 19 gets g[15] = 15 * 100 = 1500.
    EXPECT_EQ(devices.device(1).cmap.green[4 + 15], 1500);
    EXPECT_EQ(devices.device(1).cmap.green[3], outside) << "untouched outside the range";

    // A range of 16 entries from 250, an empty range and a map without arrays are all refused;
    // only the last one's errno, EFAULT, is checked.
    fb_cmap past_end{250, 16, r.data(), g.data(), b.data(), nullptr};
    fb_cmap empty{0, 0, r.data(), g.data(), b.data(), nullptr};
    fb_cmap no_arrays{0, 16, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(devices.ioctl(fd, FBIOGETCMAP, &past_end), -1);
    EXPECT_EQ(devices.ioctl(fd, FBIOPUTCMAP, &empty), -1);
    EXPECT_EQ(devices.ioctl(fd, FBIOPUTCMAP, &no_arrays), -1);
    EXPECT_EQ(errno, EFAULT);
}

TEST_F(VirtualFramebuffersTest, FaultsHitTheChosenCall) {
    // Lets one FBIOGET_VSCREENINFO succeed and fails the next with EIO, as the two calls below
    // show.
    devices.fail_ioctl(FBIOGET_VSCREENINFO, EIO, 1);
    devices.fail_map();
    devices.fail_mode_restore();
    int fd = devices.open("/dev/fb0", 2);
    fb_var_screeninfo var{};
    EXPECT_EQ(devices.ioctl(fd, FBIOGET_VSCREENINFO, &var), 0);
    EXPECT_EQ(devices.ioctl(fd, FBIOGET_VSCREENINFO, &var), -1);
    EXPECT_EQ(errno, EIO);
    // fail_mode_restore makes this put of the mode just read fail.
    EXPECT_EQ(devices.ioctl(fd, FBIOPUT_VSCREENINFO, &var), -1);
    EXPECT_EQ(devices.map_shared(fd, 64), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    // FBIOBLANK takes its level as the argument value, so nullptr is 0, unblank, and blank stays
    // 0.
    EXPECT_EQ(devices.ioctl(fd, FBIOBLANK, nullptr), 0);
    EXPECT_EQ(devices.device(0).blank, 0);

    // Removes every fault set above, so the get and put succeed again below while the new open
    // fault hits only open.
    devices.clear_faults();
    devices.fail_open(EACCES);
    EXPECT_EQ(devices.open("/dev/fb0", 2), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(devices.ioctl(fd, FBIOGET_VSCREENINFO, &var), 0);
    EXPECT_EQ(devices.ioctl(fd, FBIOPUT_VSCREENINFO, &var), 0);
    // An unknown request fails with ENOTTY and is logged in hex.
    EXPECT_EQ(devices.ioctl(fd, 0x4242, &var), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(devices.log().back(), "ioctl 0x4242 failed");
}

TEST_F(VirtualFramebuffersTest, MapsTheScreenMemoryWithinItsSize) {
    int fd = devices.open("/dev/fb0", 2);
    // 8 * 2 bytes a row times 4 rows is 64 bytes, so 65 is one byte too many; a zero length is
    // refused too, and neither failure sets last_mapped.
    EXPECT_EQ(devices.map_shared(fd, 8 * 2 * 4 + 1), nullptr) << "longer than the memory";
    EXPECT_EQ(devices.map_shared(fd, 0), nullptr);
    EXPECT_EQ(devices.last_mapped(), -1);
    auto* screen = static_cast<uint8_t*>(devices.map_shared(fd, 64));
    // The mapping is the device's own memory, so writes through it are on the device at once and
    // flush has nothing to do.
    ASSERT_EQ(screen, devices.device(0).memory.data());
    EXPECT_EQ(devices.last_mapped(), 0);
    // unmap needs the length that was mapped, and fails once the mapping is gone.
    EXPECT_EQ(devices.unmap(screen, 32), -1) << "wrong length";
    EXPECT_EQ(devices.unmap(screen, 64), 0);
    EXPECT_EQ(devices.unmap(screen, 64), -1) << "already unmapped";
    // Entries 0 to 5 are open, the two failed maps, this map, the wrong-length unmap and the
    // successful unmap.
    EXPECT_EQ(devices.log()[3], "map 64");
    EXPECT_EQ(devices.log()[5], "unmap");
    EXPECT_EQ(devices.flush(fd), 0) << "writes are on the screen already";
    // fd + 1 was never opened, so flush fails with EBADF.
    EXPECT_EQ(devices.flush(fd + 1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(VirtualFramebuffersTest, RefusesAModeTheMemoryCannotHold) {
    int fd = devices.open("/dev/fb0", 2);
    fb_var_screeninfo var = devices.device(0).var;
    // 5 rows of 8 pixels at 2 bytes need 80 bytes, more than the device's 64; 4 rows need exactly
    // 64.
    var.yres_virtual = 5;
    EXPECT_EQ(devices.ioctl(fd, FBIOPUT_VSCREENINFO, &var), -1);
    var.yres_virtual = 4;
    var.yoffset = 0;
    EXPECT_EQ(devices.ioctl(fd, FBIOPUT_VSCREENINFO, &var), 0);
}

TEST_F(VirtualFramebuffersTest, EmulatesTheGraphicsClass) {
    // Adds a directory entry with no device behind it, which readlink below cannot follow.
    devices.add_sysfs_entry("fbcon", "");
    // Listed names come first, in this order, after . and ..; fb0 is not listed and comes after
    // them.
    devices.set_sysfs_order({"fb1", "fbcon"});
    void* dir = devices.opendir("/sys/class/graphics");
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (const char* name = devices.readdir(dir)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "fb1", "fbcon", "fb0"}));
    EXPECT_EQ(devices.closedir(dir), 0);
    EXPECT_EQ(devices.opendir("/sys/class/other"), nullptr);

    char link[256];
    ssize_t length = devices.readlink("/sys/class/graphics/fb0/device", link, sizeof link);
    // readlink writes no terminating NUL, so the string is built from the returned length; the
    // spec's PCI address becomes the link target.
    EXPECT_EQ(std::string(link, length > 0 ? length : 0), "../../../0000:01:00.0");
    length = devices.readlink("/sys/class/graphics/fb0/device", link, 4);
    // As with readlink(2), a short buffer gets the first bytes and the returned length is the
    // buffer's.
    EXPECT_EQ(length, 4) << "truncated like readlink";
    length = devices.readlink("/sys/class/graphics/fb1/device", link, sizeof link);
    // fb1 has no pci= in its spec, and its link points at vfb.1 instead.
    EXPECT_EQ(std::string(link, length > 0 ? length : 0), "../../../vfb.1");
    EXPECT_EQ(devices.readlink("/sys/class/graphics/fbcon/device", link, sizeof link), -1);

    char text[64];
    length = devices.read_file("/sys/class/graphics/fb1/name", text, sizeof text);
    // fb1 has no id= and reads this name, while fb0's id is its name.
    EXPECT_EQ(std::string(text, length > 0 ? length : 0), "vexa virtualdrmfb\n");
    length = devices.read_file("/sys/class/graphics/fb0/name", text, sizeof text);
    EXPECT_EQ(std::string(text, length > 0 ? length : 0), "first\n");
    EXPECT_EQ(devices.read_file("/sys/class/graphics/fb9/name", text, sizeof text), -1);
}

TEST_F(VirtualFramebuffersTest, KeepsConsoleState) {
    // Device 1, added with fbcon, is the console's framebuffer.
    EXPECT_EQ(devices.console_framebuffer(), 1);
    EXPECT_EQ(devices.set_console_graphics(true, 0), 0);
    EXPECT_TRUE(devices.console_in_graphics());
    devices.fail_console_mode();
    // With fail_console_mode the switch back to text fails and the console stays in graphics.
    EXPECT_EQ(devices.set_console_graphics(false, 0), -1);
    EXPECT_TRUE(devices.console_in_graphics());
    devices.set_console(-1);
    EXPECT_EQ(devices.console_framebuffer(), -1);
    // set_console is logged as "console framebuffer".
    EXPECT_EQ(devices.log().back(), "console framebuffer");
}

// A clock the test moves: the device's sleep jumps it to the time asked for.
struct HandClock {
    uint64_t now = 0;
    std::vector<uint64_t> sleeps;
    // The lambdas keep a pointer to this clock, so it must outlive the device's use of them; sleep
    // records the wake time and moves now straight to it.
    void install(VirtualFramebuffers& devices) {
        devices.set_clock([this] { return now; },
                          [this](uint64_t until) {
                              sleeps.push_back(until);
                              now = until;
                          });
    }
};

TEST(VirtualVblank, ComesAtTheRefreshRateOfTheModesTimings) {
    VirtualFramebuffers devices;
    ASSERT_EQ(devices.add("64x48x16"), 0);
    // The default timings: about 60 Hz whatever the size.
    EXPECT_NEAR(static_cast<double>(vblank_period_ps(devices.device(0).var)), 1e12 / 60, 1e6);

    fb_var_screeninfo& var = devices.device(0).var;
    // With margins zeroed, a line is xres plus hsync_len and a frame is yres plus vsync_len: 64 +
    // 36 and 48 + 52 make 100 by 100.
    var.left_margin = var.right_margin = var.upper_margin = var.lower_margin = 0;
    var.hsync_len = 36;  // 100 x 100 pixels a frame
    var.vsync_len = 52;
    var.pixclock = 2000000;  // 2 us a pixel: a blank every 20 ms
    HandClock clock;
    clock.install(devices);
    const int fd = devices.open("/dev/fb0", 2);
    uint32_t pipe = 0;
    // Times are in microseconds: blanks fall on multiples of 20000 from 0, and a wait wakes at the
    // first one strictly after now, so 1000005 wakes at 1020000 and 1020000 itself waits a whole
    // period.
    const struct {
        uint64_t now;
        uint64_t wakes;
    } cases[] = {
        {1000005, 1020000},
        {1020000, 1040000},  // at a blank, the next one
        {1039999, 1040000},
        {0, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        clock.now = c.now;
        EXPECT_EQ(devices.ioctl(fd, FBIO_WAITFORVSYNC, &pipe), 0);
        EXPECT_EQ(clock.now, c.wakes);
    }
    EXPECT_EQ(devices.log().back(), "ioctl FBIO_WAITFORVSYNC");

    clock.sleeps.clear();
    pipe = 1;
    EXPECT_EQ(devices.ioctl(fd, FBIO_WAITFORVSYNC, &pipe), -1) << "one display pipe only";
    EXPECT_EQ(errno, ENODEV);
    pipe = 0;
    var.pixclock = 0;
    EXPECT_EQ(devices.ioctl(fd, FBIO_WAITFORVSYNC, &pipe), -1) << "no timings, no blank";
    EXPECT_EQ(errno, ENOTTY);
    // Neither refusal slept.
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST(VirtualPan, MovesTheShownWindowWithinTheVirtualScreen) {
    VirtualFramebuffers devices;
    // vyres=8 gives a virtual screen twice the 4 shown rows, so yoffset may reach 8 - 4 = 4.
    ASSERT_EQ(devices.add("8x4x16,vyres=8"), 0);
    const int fd = devices.open("/dev/fb0", 2);
    VirtualDevice& device = devices.device(0);
    // Cases run in order on one device, each starting from the offset the last accepted case left;
    // ypanstep 2 refuses 3 as off its steps, and ypanstep 0 refuses a move to 4 but accepts one to
    // 0.
    const struct {
        uint32_t ypanstep;
        uint32_t xoffset, yoffset;
        bool accepted;
    } cases[] = {
        {1, 0, 4, true},  {1, 0, 0, true},  {1, 0, 3, true},
        {1, 0, 5, false},  // past the virtual height
        {1, 1, 0, false},  // no horizontal panning
        {2, 0, 3, false},  // between steps
        {2, 0, 4, true},  {0, 0, 4, false}, {0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ypanstep) + " " + std::to_string(c.yoffset));
        device.fix.ypanstep = c.ypanstep;
        const uint32_t before = device.var.yoffset;
        fb_var_screeninfo pan = device.var;
        pan.xoffset = c.xoffset;
        pan.yoffset = c.yoffset;
        EXPECT_EQ(devices.ioctl(fd, FBIOPAN_DISPLAY, &pan), c.accepted ? 0 : -1);
        EXPECT_EQ(device.var.yoffset, c.accepted ? c.yoffset : before);
        // Refused pans are logged with the offset asked for, then " failed".
        EXPECT_EQ(devices.log().back(), "ioctl FBIOPAN_DISPLAY " + std::to_string(c.yoffset) +
                                            (c.accepted ? "" : " failed"));
    }
    EXPECT_EQ(device.var.yres_virtual, 8u) << "a pan changes no mode";
}

}  // namespace
}  // namespace platform
