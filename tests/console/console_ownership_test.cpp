/*
 * Tests the console side's framebuffer-console handling through a seam that replaces the device
 * calls. The seam reports a console framebuffer and an active terminal chosen by each test, serves
 * sysfs files from a map, and records each file read and each graphics switch with its terminal.
 * The tests check that tracking copies the console map, that take and release switch once each and
 * name the same terminal, and how a framebuffer's name marks it as KMS emulation.
 */
#include "console/console_ownership.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/device_seam.h"
#include "platform/taken_record.h"

namespace {
// Only the console and sysfs attribute calls are used here; the rest fail.
class ConsoleSeam : public platform::DeviceSeam {
  public:
    int open(const char*, int) override { return -1; }
    int close(int) override { return -1; }
    int ioctl(int, unsigned long, void*) override { return -1; }
    void* map_shared(int, size_t) override { return nullptr; }
    int unmap(void*, size_t) override { return -1; }
    int flush(int) override { return -1; }
    int framebuffer_number(int) override { return -1; }
    void* opendir(const char*) override { return nullptr; }
    const char* readdir(void*) override { return nullptr; }
    int closedir(void*) override { return -1; }
    ssize_t readlink(const char*, char*, size_t) override { return -1; }
    // A path not in the map fails like a missing attribute; every path asked for is noted, found
    // or not.
    ssize_t read_file(const char* path, char* buf, size_t size) override {
        reads.push_back(path);
        const auto found = files.find(path);
        if (found == files.end()) return -1;
        const size_t n = std::min(size, found->second.size());
        std::memcpy(buf, found->second.data(), n);
        return static_cast<ssize_t>(n);
    }
    int console_framebuffer() override { return console; }
    int active_console() override { return active; }
    // Records the mode and terminal of each switch; fail_mode makes it fail after recording.
    int set_console_graphics(bool graphics, int vt) override {
        modes.push_back(graphics);
        terminals.push_back(vt);
        return fail_mode ? -1 : 0;
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> reads;
    std::vector<bool> modes;
    std::vector<int> terminals;
    int console = -1;
    int active = -1;
    bool fail_mode = false;
};

class Console : public ::testing::Test {
  protected:
    // fbcon_lockout and fbcon_fbindex are globals that outlive a test, so each test starts with
    // nothing taken and no console framebuffer.
    void SetUp() override {
        platform::set_seam(&seam_);
        fbcon_lockout = 0;
        fbcon_fbindex = -1;
    }
    void TearDown() override {
        fbcon_lockout = 0;
        platform::set_seam(nullptr);
    }
    ConsoleSeam seam_;
};

TEST_F(Console, TrackFollowsTheConsoleMap) {
    for (int console : {1, -1, 0}) {
        seam_.console = console;
        track_fbcon();
        EXPECT_EQ(console, fbcon_fbindex);
    }
}

TEST_F(Console, TheTerminalTakenIsTheOneGivenBack) {
    struct Case {
        int active;  // when taken; another is in front when given back
        int named;   // the terminal both switches name (0: the active one)
    };
    // Terminal 4 is taken as it is; an unknown active terminal (-1) is stored as 0. Releasing
    // while terminal 1 is in front still names the taken one, once for take and once for release.
    for (const Case c : {Case{4, 4}, Case{-1, 0}}) {
        seam_.terminals.clear();
        seam_.active = c.active;
        EXPECT_EQ(0, take_fbcon());
        EXPECT_EQ(c.named, platform::taken_state().console_vt);
        seam_.active = 1;
        EXPECT_EQ(0, release_fbcon());
        EXPECT_EQ((std::vector<int>{c.named, c.named}), seam_.terminals);
    }
}

TEST_F(Console, TakeAndReleaseSwitchTheTerminalOnce) {
    EXPECT_EQ(0, release_fbcon());  // nothing taken: nothing done
    EXPECT_TRUE(seam_.modes.empty());
    EXPECT_EQ(0, take_fbcon());
    EXPECT_EQ(1, fbcon_lockout);
    // A second take while taken succeeds without switching, and so does a second release, so modes
    // holds one switch each way.
    EXPECT_EQ(0, take_fbcon());
    EXPECT_EQ(0, release_fbcon());
    EXPECT_EQ(0, fbcon_lockout);
    EXPECT_EQ(0, release_fbcon());
    EXPECT_EQ((std::vector<bool>{true, false}), seam_.modes);

    seam_.fail_mode = true;
    // A failed switch leaves nothing marked taken.
    EXPECT_NE(0, take_fbcon());
    EXPECT_EQ(0, fbcon_lockout);
}

TEST_F(Console, KmsEmulationByDeviceName) {
    struct Case {
        const char* name;  // null: no such attribute
        int kms;
    } cases[] = {{"i915drmfb\n", 1}, {"amdgpudrmfb", 1}, {"virtio_gpudrmfb \n", 1},
                 {"VESA VGA\n", 0},  {"drmfb-not\n", 0}, {"", 0},
                 {nullptr, 0}};
    // Trailing newline and blanks are ignored, the name must end in drmfb, and an empty or missing
    // name is not KMS.
    for (const auto& c : cases) {
        seam_.files.clear();
        if (c.name) seam_.files["/sys/class/graphics/fb3/name"] = c.name;
        EXPECT_EQ(c.kms, fbdev_is_drm_kms_emulation(3) != 0) << (c.name ? c.name : "(none)");
    }
    EXPECT_EQ("/sys/class/graphics/fb3/name", seam_.reads.back());
    // A negative index is answered 0.
    EXPECT_EQ(0, fbdev_is_drm_kms_emulation(-1));
}
}  // namespace
