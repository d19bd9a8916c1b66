/*
 * Gives each fbdev test a fresh set of virtual framebuffers installed as the platform seam, a
 * console probe that reports a running program only while x11_running is set, and every device
 * setting reset with vsync off. Opening and closing go through init_video_out and close_video_out
 * with stderr captured into err, so warnings can be compared as text. fresh() tears down, rebuilds
 * the device set in place and sets up again, so each case in a loop starts from nothing, and
 * logged and log_from read the devices' call log.
 */
#include "fbdev_fixture_support.h"

#include <algorithm>

#include "console/console_takeover.h"
#include "fbdev/device_settings.h"
#include "fbdev/fbdev_state.h"
#include "fbdev/vsync.h"
#include "platform/device_seam.h"

// Read by fake_program_running; SetUp puts it back to false for every test.
bool FbdevTest::x11_running = false;

namespace {
// Stands in for console_program_running: ignores every argument and answers 1 only while
// x11_running is set.
int fake_program_running(const char*, procfs_path_in_use_info*, unsigned long, unsigned int) {
    return FbdevTest::x11_running ? 1 : 0;
}
}  // namespace

void FbdevTest::SetUp() {
    platform::set_seam(&devices);
    console_program_running = fake_program_running;
    x11_running = false;
    take_fbcon_setting = -1;
    device_setting.clear();
    fb_index_setting = -1;
    // Resets the vsync setting so a flip asked for by an earlier test does not carry into this
    // one.
    change_vsync_setting(vsync_off);
}

void FbdevTest::TearDown() {
    ::testing::internal::CaptureStderr();
    // Closes with stderr captured and dropped, so a test that left the device open prints nothing;
    // this runs before the seam is cleared because closing still talks to the devices.
    close_video_out();
    ::testing::internal::GetCapturedStderr();
    platform::set_seam(nullptr);
}

void FbdevTest::fresh() {
    TearDown();
    // The member is destroyed and rebuilt in place, dropping its devices and log; TearDown must
    // come first because closing uses the old devices, and SetUp then installs the new object as
    // the seam.
    devices.~VirtualFramebuffers();
    new (&devices) platform::VirtualFramebuffers();
    SetUp();
}

void FbdevTest::add(const char* spec) {
    std::string error;
    // An ASSERT in a void helper returns only from add, not from the test, and the parser's error
    // text is shown on failure.
    ASSERT_GE(devices.add(spec, &error), 0) << error;
}

int FbdevTest::open_device(unsigned width, unsigned height) {
    ::testing::internal::CaptureStderr();
    int result = init_video_out(width, height);
    err = ::testing::internal::GetCapturedStderr();
    return result;
}

void FbdevTest::close_device() {
    ::testing::internal::CaptureStderr();
    close_video_out();
    err = ::testing::internal::GetCapturedStderr();
}

bool FbdevTest::logged(const std::string& call) const {
    const auto& log = devices.log();
    // Matches a whole log entry exactly, not a prefix.
    return std::find(log.begin(), log.end(), call) != log.end();
}

std::vector<std::string> FbdevTest::log_from(const std::string& from) const {
    const auto& log = devices.log();
    // When `from` is not in the log, start is end and the result is empty.
    auto start = std::find(log.begin(), log.end(), from);
    return std::vector<std::string>(start, log.end());
}
