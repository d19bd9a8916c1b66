// The record of what the driver has taken, and giving it back through the seam.
#include "platform/taken_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/virtual_framebuffers.h"

namespace platform {
namespace {

class TakenRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexa-taken-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
        ASSERT_EQ(devices.add("8x4x16,direct,fbcon"), 0);
        set_seam(&devices);
        taken_set_record_path(record().c_str());
    }
    void TearDown() override {
        taken_note_device_closed();
        taken_note_console(false, 0);
        taken_set_record_path(nullptr);
        set_seam(nullptr);
        unlink(record().c_str());
        rmdir(dir.c_str());
    }
    std::string record() const { return dir + "/taken"; }

    // Opens the device and takes what the driver takes from it: console, mode, colour map.
    int take_all() {
        const int fd = devices.open("/dev/fb0", 0);
        fb_var_screeninfo mode{};
        devices.ioctl(fd, FBIOGET_VSCREENINFO, &mode);
        uint16_t entries[3][kTakenMapEntries];
        fb_cmap map{0, kTakenMapEntries, entries[0], entries[1], entries[2], nullptr};
        devices.ioctl(fd, FBIOGETCMAP, &map);
        taken_note_console(true, 3);
        devices.set_console_graphics(true, 3);
        taken_note_device("/dev/fb0", fd, mode);
        taken_note_colour_map(map);
        // What the driver then does to the device: a ramp, another mode.
        for (auto& row : entries)
            for (uint16_t& e : row) e = 0x1234;
        devices.ioctl(fd, FBIOPUTCMAP, &map);
        mode.xres = 4;
        devices.ioctl(fd, FBIOPUT_VSCREENINFO, &mode);
        devices.clear_log();
        return fd;
    }

    std::string dir;
    VirtualFramebuffers devices;
};

TEST_F(TakenRecordTest, RecordHoldsWhatIsTakenAndGoesOnceNothingIs) {
    TakenState read{};
    EXPECT_NE(0, taken_read_record(record().c_str(), &read));
    const int fd = take_all();
    ASSERT_EQ(0, taken_read_record(record().c_str(), &read));
    EXPECT_EQ(getpid(), read.owner_pid);
    EXPECT_TRUE(read.console_taken && read.mode_saved && read.map_saved);
    EXPECT_EQ(3, read.console_vt);
    EXPECT_STREQ("/dev/fb0", read.device);
    EXPECT_EQ(8u, read.mode.xres);
    EXPECT_EQ(-1, read.device_fd);  // a descriptor means nothing to another process

    // Given back from the record alone, as after SIGKILL: opened by path, everything restored, the
    // terminal taken back to text mode though another is in front by now.
    devices.close(fd);
    devices.set_active_console(2);
    devices.clear_log();
    EXPECT_EQ(0, taken_give_back(read, false));
    const std::vector<std::string> expected = {"console text", "open /dev/fb0", "ioctl FBIOPUTCMAP",
                                               "ioctl FBIOPUT_VSCREENINFO", "close"};
    EXPECT_EQ(expected, devices.log());
    VirtualDevice& device = devices.device(0);
    EXPECT_EQ(device.opened_cmap.red, device.cmap.red);
    EXPECT_EQ(device.opened_cmap.blue, device.cmap.blue);
    EXPECT_EQ(8u, device.var.xres);
    EXPECT_FALSE(devices.console_in_graphics());
    EXPECT_EQ(3, devices.console_mode_vt());

    taken_note_device_closed();
    EXPECT_EQ(0, access(record().c_str(), F_OK));  // the console is still taken
    taken_note_console(false, 0);
    EXPECT_NE(0, access(record().c_str(), F_OK));
}

TEST_F(TakenRecordTest, AFailedStepIsReportedAndTheOthersStillRun) {
    take_all();
    devices.fail_mode_restore();
    EXPECT_NE(0, taken_give_back(taken_state(), true));
    // On the open descriptor, as a signal handler does: no open, no close.
    const std::vector<std::string> expected = {"console text", "ioctl FBIOPUTCMAP",
                                               "ioctl FBIOPUT_VSCREENINFO failed"};
    EXPECT_EQ(expected, devices.log());
}

// The bytes of the record file as written now.
std::string record_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A record is data from disk: only one of ours, of a record's exact size, is read at all.
TEST_F(TakenRecordTest, ARecordThatCannotBeTrustedIsRefused) {
    take_all();
    const std::string whole = record_bytes(record());
    ASSERT_EQ(sizeof(TakenState), whole.size());
    const auto changed = [&whole](void (*change)(TakenState*)) {
        std::string bytes = whole;
        change(reinterpret_cast<TakenState*>(&bytes[0]));
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"not a record", "not a record"},
        {"padded", whole + std::string(4096, '\0')},
        {"long colour map", changed([](TakenState* t) { t->map_length = kTakenMapEntries + 1; })},
        {"saved map of no entries", changed([](TakenState* t) { t->map_length = 0; })},
        {"flag of 7", changed([](TakenState* t) { t->mode_saved = 7; })},
        {"terminal beyond the kernel's", changed([](TakenState* t) { t->console_vt = 64; })},
        {"negative terminal", changed([](TakenState* t) { t->console_vt = -1; })},
        {"a file for a device", changed([](TakenState* t) { std::strcpy(t->device, "/etc/x"); })},
        {"device name without an end",
         changed([](TakenState* t) { std::memset(t->device, 'a', sizeof t->device); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(record(), std::ios::binary | std::ios::trunc) << c.bytes;
        TakenState read{};
        std::string why;
        EXPECT_NE(0, taken_read_record(record().c_str(), &read, &why));
        EXPECT_FALSE(why.empty());
    }
    std::ofstream(record(), std::ios::binary | std::ios::trunc) << whole;
    TakenState read{};
    std::string why = "stale";
    ASSERT_EQ(0, taken_read_record(record().c_str(), &read, &why));
    EXPECT_EQ("", why);

    // 200 MB of it is never read: refused by its size alone.
    ASSERT_EQ(0, truncate(record().c_str(), 200 << 20));
    EXPECT_NE(0, taken_read_record(record().c_str(), &read, &why));
    EXPECT_EQ(
        std::to_string(200 << 20) + " bytes, not a record's " + std::to_string(sizeof(TakenState)),
        why);

    // Not a regular file: a FIFO (whose open must not wait for a writer) or a link to a record.
    unlink(record().c_str());
    ASSERT_EQ(0, mkfifo(record().c_str(), 0600));
    EXPECT_NE(0, taken_read_record(record().c_str(), &read, &why));
    EXPECT_EQ("not a regular file", why);
    unlink(record().c_str());
    const std::string elsewhere = dir + "/elsewhere";
    std::ofstream(elsewhere, std::ios::binary) << whole;
    ASSERT_EQ(0, symlink(elsewhere.c_str(), record().c_str()));
    EXPECT_NE(0, taken_read_record(record().c_str(), &read, &why));
    EXPECT_EQ("a symbolic link", why);
    unlink(record().c_str());
    unlink(elsewhere.c_str());

    // None there is no refusal.
    why = "stale";
    EXPECT_NE(0, taken_read_record(record().c_str(), &read, &why));
    EXPECT_EQ("", why);
}

// Root takes the record of the user that owns the directory (the service's user), and no other.
TEST_F(TakenRecordTest, OnlyTheDriversUserOwnsARecord) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
    take_all();
    const uid_t other = 65534;
    TakenState read{};
    std::string why;
    ASSERT_EQ(0, chown(record().c_str(), other, other));
    EXPECT_NE(0, taken_read_record(record().c_str(), &read, &why));
    EXPECT_EQ("owned by uid 65534, not this driver's user", why);
    ASSERT_EQ(0, chown(dir.c_str(), other, other));
    EXPECT_EQ(0, taken_read_record(record().c_str(), &read, &why)) << why;
    ASSERT_EQ(0, chmod(dir.c_str(), 0770));  // others could have put it there
    EXPECT_NE(0, taken_read_record(record().c_str(), &read, &why));
    ASSERT_EQ(0, chmod(dir.c_str(), 0700));
    ASSERT_EQ(0, chown(dir.c_str(), 0, 0));
}

// What a record names is checked against the device before anything is written to it; what
// passes is still given back.
TEST_F(TakenRecordTest, ARecordIsCheckedAgainstTheConfiguredDevice) {
    ASSERT_EQ(devices.add("160x120x32,vyres=240"), 1);
    const int fd = take_all();
    TakenState taken = taken_state();
    taken.device_fd = -1;
    devices.close(fd);
    const std::vector<std::string> console_only = {"console text"};
    const std::vector<std::string> map_only = {
        "console text", "open /dev/fb0", "ioctl FBIOGET_FSCREENINFO", "ioctl FBIOPUTCMAP", "close"};
    const std::vector<std::string> all = {"console text",
                                          "open /dev/fb0",
                                          "ioctl FBIOGET_FSCREENINFO",
                                          "ioctl FBIOPUTCMAP",
                                          "ioctl FBIOPUT_VSCREENINFO",
                                          "close"};
    const struct {
        const char* name;
        const char* configured;
        void (*change)(TakenState*);
        bool not_framebuffer;
        std::vector<std::string> calls;
        const char* why;
    } cases[] = {
        {"as taken", "/dev/fb0", [](TakenState*) {}, false, all, ""},
        {"another device configured", "/dev/fb1", [](TakenState*) {}, false, console_only,
         "/dev/fb0 is not the configured device /dev/fb1"},
        {"no device configured", "", [](TakenState*) {}, false, console_only,
         "/dev/fb0 is not the configured device (none)"},
        {"a FIFO at the device's path",
         "/dev/fb0",
         [](TakenState*) {},
         true,
         {"console text", "open /dev/fb0", "close"},
         "/dev/fb0 is not framebuffer device 0"},
        {"shown page far below the screen", "/dev/fb0",
         [](TakenState* t) { t->mode.yoffset = 100000; }, false, map_only,
         "the saved mode shows 8x4 from 0,100000, beyond its virtual 8x4"},
        {"visible larger than virtual", "/dev/fb0", [](TakenState* t) { t->mode.xres = 9; }, false,
         map_only, "the saved mode shows 9x4 of a virtual 8x4"},
        {"more than the memory", "/dev/fb0", [](TakenState* t) { t->mode.yres_virtual = 5; }, false,
         map_only, "the saved mode needs 80 bytes, more than the device's 64"},
        {"64 bits per pixel", "/dev/fb0", [](TakenState* t) { t->mode.bits_per_pixel = 64; }, false,
         map_only, "the saved mode has 64 bits per pixel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TakenState record = taken;
        c.change(&record);
        devices.clear_faults();
        if (c.not_framebuffer) devices.fail_framebuffer_number();
        devices.clear_log();
        std::string why;
        EXPECT_EQ(c.why[0] ? -1 : 0, taken_give_back_record(record, c.configured, &why));
        EXPECT_EQ(c.why, why);
        EXPECT_EQ(c.calls, devices.log());
    }
}

}  // namespace
}  // namespace platform
