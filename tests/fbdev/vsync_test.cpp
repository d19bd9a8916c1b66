// Waiting for the vertical blank and flipping between two pages: what the device allows, where
// frames go, the fall-backs, and the offset put back at close.
#include "fbdev/vsync.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fbdev/fbdev_state.h"
#include "fbdev_fixture_support.h"

namespace {

// Every warning about flipping begins with this; tests find it in err and compare only what
// follows it.
const char kNoFlip[] = "WARNING: Cannot flip pages, ";

// Byte offset of the next frame's first row in the mapping.
uint64_t target_offset(uint32_t* rows = nullptr) {
    // Lets callers pass no rows pointer, since vsync_draw_target always writes the row count
    // somewhere.
    uint32_t ignored = 0;
    // Pointer minus mapping base is a byte offset, so row r gives r * line_length; on a 16x8x16
    // device the line length is 32, so row 8 is byte 256.
    return static_cast<uint64_t>(vsync_draw_target(rows ? rows : &ignored) - fbdev_map);
}

TEST_F(FbdevTest, OpenDecidesWhatTheDeviceAllows) {
    const struct {
        const char* name;
        const char* spec;
        int setting;
        uint32_t ypanstep;  // as the device reports it
        uint32_t yoffset;   // shown when opened
        int in_force;
        uint32_t first_row;   // where the first frame goes
        uint32_t rows;        // rows it may fill
        const char* warning;  // empty: none
    } cases[] = {
        {"off", "16x8x16,vyres=16", vsync_off, 1, 0, vsync_off, 0, 16, ""},
        {"wait", "16x8x16,vyres=16", vsync_wait, 1, 0, vsync_wait, 0, 16, ""},
        {"flip", "16x8x16,vyres=16", vsync_flip, 1, 0, vsync_flip, 8, 8, ""},
        {"flip with page 1 shown", "16x8x16,vyres=16", vsync_flip, 1, 8, vsync_flip, 0, 8, ""},
        {"flip, more than two pages", "16x8x16,vyres=20", vsync_flip, 1, 0, vsync_flip, 8, 8, ""},
        {"flip, one row short", "16x8x16,vyres=15", vsync_flip, 1, 0, vsync_wait, 0, 15,
         "virtual height 15 is less than two pages of 8; waiting for the vertical blank "
         "instead\n"},
        {"flip, no panning", "16x8x16,vyres=16", vsync_flip, 0, 0, vsync_wait, 0, 16,
         "the device cannot pan to row 8; waiting for the vertical blank instead\n"},
        {"flip, pan step misses page 1", "16x8x16,vyres=16", vsync_flip, 3, 0, vsync_wait, 0, 16,
         "the device cannot pan to row 8; waiting for the vertical blank instead\n"},
        // A mode put back from a bad record: the copy of the shown page would leave the mapping.
        {"flip, shown row far beyond the screen", "16x8x16,vyres=16", vsync_flip, 1, 100000,
         vsync_wait, 0, 16,
         "the page shown from row 100000 runs past the virtual height 16; waiting for the "
         "vertical blank instead\n"},
        {"flip, shown page one row past the end", "16x8x16,vyres=16", vsync_flip, 1, 9, vsync_wait,
         0, 16,
         "the page shown from row 9 runs past the virtual height 16; waiting for the vertical "
         "blank instead\n"},
    };
    // Each case sets ypanstep and yoffset on the device before the open, so open reads them as the
    // device reports them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fresh() is needed per case so a device and a mode left by the previous case do not leak
        // in.
        fresh();
        add(c.spec);
        devices.device(0).fix.ypanstep = c.ypanstep;
        devices.device(0).var.yoffset = c.yoffset;
        change_vsync_setting(c.setting);
        ASSERT_EQ(open_device(16, 8), 0);
        EXPECT_EQ(fbdev_vsync, c.in_force);
        uint32_t rows = 0;
        // With page 0 shown, flip draws first into page 1: row 8 times 32 bytes is offset 256,
        // with 8 rows to fill; wait and off draw at row 0 over all 16 rows, or 15 when the device
        // is one row short.
        EXPECT_EQ(target_offset(&rows), c.first_row * fbdev_fix.line_length);
        EXPECT_EQ(rows, c.rows);
        const size_t at = err.find(kNoFlip);
        if (c.warning[0] == '\0') {
            EXPECT_EQ(at, std::string::npos) << err;
            EXPECT_EQ(fbdev_last_notes.find("No page flip"), std::string::npos);
        } else {
            // Skips the prefix (sizeof counts the terminator, hence the minus one) so the rest of
            // err must equal the case's warning exactly.
            EXPECT_EQ(err.substr(at + sizeof kNoFlip - 1), c.warning);
            // "\nNo page flip. " is 15 characters, so this checks the note is the last thing in
            // fbdev_last_notes.
            EXPECT_EQ(fbdev_last_notes.substr(fbdev_last_notes.size() - 15), "\nNo page flip. ");
        }
        close_device();
    }
}

// What lies around a picture smaller than the screen stays put from one page to the other.
TEST_F(FbdevTest, FlippingStartsWithBothPagesAsTheOneShown) {
    // Page 0 is bytes 0 to 255 (8 rows of 32 bytes) and page 1 is bytes 256 to 511.
    for (uint32_t shown : {0u, 8u}) {
        SCOPED_TRACE(shown);
        fresh();
        add("16x8x16,vyres=16");
        std::vector<uint8_t>& memory = devices.device(0).memory;
        // Page 0 is filled with 0x11 and page 1 with 0x22 so it shows which page was copied over
        // the other.
        std::fill(memory.begin(), memory.begin() + 256, 0x11);
        std::fill(memory.begin() + 256, memory.end(), 0x22);
        devices.device(0).var.yoffset = shown;
        change_vsync_setting(vsync_flip);
        ASSERT_EQ(open_device(16, 8), 0);
        // After a flip open all 512 bytes equal the page that was shown, so the first flip cannot
        // reveal stale content around a smaller picture.
        EXPECT_EQ(memory, std::vector<uint8_t>(512, shown == 0 ? 0x11 : 0x22));
    }
}

TEST_F(FbdevTest, FlippingAlternatesPagesAndCloseShowsTheOffsetFoundAgain) {
    // The device showed page 0 or page 1 when opened; either is what it shows after close.
    for (uint32_t found : {0u, 8u}) {
        // found is a row: 0 for page 0, 8 for page 1.
        SCOPED_TRACE(found);
        fresh();
        add("16x8x16,vyres=16");
        devices.device(0).var.yoffset = found;
        change_vsync_setting(vsync_flip);
        ASSERT_EQ(open_device(16, 8), 0);
        // Cleared after the open so log_from later sees only the frames and the close.
        devices.clear_log();
        std::vector<uint64_t> targets;
        for (int frame = 0; frame < 3; ++frame) {
            targets.push_back(target_offset());
            // Each frame fills its 8 rows with its own byte, 0x40, 0x41 then 0x42.
            std::memset(fbdev_map + targets.back(), 0x40 + frame, 8 * fbdev_fix.line_length);
            EXPECT_TRUE(vsync_after_draw());
            // yoffset is a row; times the 32-byte line length it must equal the byte offset just
            // drawn.
            EXPECT_EQ(devices.device(0).var.yoffset * 32u, targets.back())
                << "shows the page drawn";
        }
        // Page 1 starts at 8 rows of 32 bytes, byte 256.
        const uint64_t page1 = 8 * 32;
        // The first frame goes to the page not shown, then they alternate: found 0 gives 256, 0,
        // 256 and found 8 gives 0, 256, 0.
        const std::vector<uint64_t> expected = found == 0 ? std::vector<uint64_t>{page1, 0, page1}
                                                          : std::vector<uint64_t>{0, page1, 0};
        EXPECT_EQ(targets, expected);
        close_device();
        // After three flips the page shown differs from the one found, so close pans back to
        // `found` between the unmap and the mode write.
        const std::string back = "ioctl FBIOPAN_DISPLAY " + std::to_string(found);
        EXPECT_EQ(log_from("unmap"),
                  (std::vector<std::string>{"unmap", back, "ioctl FBIOPUT_VSCREENINFO", "close"}));
        EXPECT_EQ(devices.device(0).var.yoffset, found);
        // Close leaves all 512 bytes of both pages zero, whatever the frames wrote.
        EXPECT_EQ(devices.device(0).memory, std::vector<uint8_t>(16 * 32, 0)) << "both pages";
        // Close puts the vsync mode in force back to off.
        EXPECT_EQ(fbdev_vsync, vsync_off);
    }
}

// The device opens showing row 0; two flips show page 1 then page 0 again, so the offset found
// already shows at close and no pan is logged.
TEST_F(FbdevTest, NoPanBackWhenThePageFoundShowsAlready) {
    add("16x8x16,vyres=16");
    change_vsync_setting(vsync_flip);
    ASSERT_EQ(open_device(16, 8), 0);
    EXPECT_TRUE(vsync_after_draw());
    EXPECT_TRUE(vsync_after_draw());
    devices.clear_log();
    close_device();
    EXPECT_EQ(devices.log(),
              (std::vector<std::string>{"unmap", "ioctl FBIOPUT_VSCREENINFO", "close"}));
}

// Either way of putting the offset back is enough when the other fails: the console's page shows.
TEST_F(FbdevTest, PageFoundShowsAfterCloseWhenOneRestoreFails) {
    const struct {
        const char* name;
        bool pan_back_fails;
        bool mode_restore_fails;
        const char* warning;
    } cases[] = {
        {"pan back refused", true, false, "Warning: Failed to restore the display offset\n"},
        {"mode write refused", false, true, "Warning: Failed to restore video mode\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        add("16x8x16,vyres=16");
        change_vsync_setting(vsync_flip);
        ASSERT_EQ(open_device(16, 8), 0);
        EXPECT_TRUE(vsync_after_draw());
        // One flip moved the display to page 1, so close has to bring row 0 back.
        ASSERT_EQ(devices.device(0).var.yoffset, 8u);
        // Every later pan is refused with EINVAL; the mode write then has to put the offset back
        // by itself.
        if (c.pan_back_fails) devices.fail_ioctl(FBIOPAN_DISPLAY, EINVAL);
        if (c.mode_restore_fails) devices.fail_mode_restore();
        close_device();
        // Only the warning for the refused step is printed; the other step still succeeds.
        EXPECT_EQ(err, c.warning);
        // Row 0 shows in both cases: one restore path is enough.
        EXPECT_EQ(devices.device(0).var.yoffset, 0u);
        // A failed restore still ends with the device closed.
        EXPECT_EQ(devices.log().back(), "close");
    }
}

TEST_F(FbdevTest, FailedPanFallsBackToWaitingOnThePageShown) {
    add("16x8x16,vyres=16");
    change_vsync_setting(vsync_flip);
    ASSERT_EQ(open_device(16, 8), 0);
    EXPECT_TRUE(vsync_after_draw());  // page 1 shows
    // Every pan from here on is refused.
    devices.fail_ioctl(FBIOPAN_DISPLAY, EINVAL);
    ::testing::internal::CaptureStderr();
    // The frame drawn into page 0 could not be shown, so after_draw reports false.
    EXPECT_FALSE(vsync_after_draw()) << "the frame in page 0 never showed";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "WARNING: Cannot flip pages, the pan failed: Invalid argument; waiting for the "
              "vertical blank instead\n");
    // The failed pan drops the mode to waiting for the vertical blank.
    EXPECT_EQ(fbdev_vsync, vsync_wait);
    uint32_t rows = 0;
    // Drawing now goes to page 1, the page on screen: 8 rows at 32 bytes, offset 256, with 8 rows.
    EXPECT_EQ(target_offset(&rows), 8u * 32u) << "drawn again where it shows";
    EXPECT_EQ(rows, 8u);
    // In wait mode the next frame reports shown without panning.
    EXPECT_TRUE(vsync_after_draw());
    EXPECT_EQ(fbdev_last_notes.substr(fbdev_last_notes.size() - 15), "\nNo page flip. ");
}

// A one-page device whose vblank wait fails with ENOTTY for the whole test, across both opens.
TEST_F(FbdevTest, FailedWaitFallsBackToDrawingAtOnceAndSaysSoOnce) {
    add("16x8x16");
    devices.fail_ioctl(FBIO_WAITFORVSYNC, ENOTTY);
    change_vsync_setting(vsync_wait);
    // The warning is expected only on the first open, so the first failure is remembered beyond a
    // close.
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        ASSERT_EQ(open_device(16, 8), 0);
        devices.clear_log();
        ::testing::internal::CaptureStderr();
        vsync_before_draw();
        // The second call does not try the ioctl again: vsync is already off, so the log holds one
        // failed wait.
        vsync_before_draw();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, open == 0 ? "WARNING: Cannot wait for the vertical blank, Inappropriate "
                                    "ioctl for device; drawing at once\n"
                                  : "");
        EXPECT_EQ(devices.log(), std::vector<std::string>{"ioctl FBIO_WAITFORVSYNC failed"});
        EXPECT_EQ(fbdev_vsync, vsync_off);
        // "\nNo vsync wait. " is 16 characters and ends the notes on both opens.
        EXPECT_EQ(fbdev_last_notes.substr(fbdev_last_notes.size() - 16), "\nNo vsync wait. ");
        close_device();
    }
}

// Switching between off and wait happens in place; flip needs two pages set up at open, so going
// to or from it only asks for a reopen.
TEST_F(FbdevTest, NewSettingReopensOnlyWhenPagesComeOrGo) {
    const struct {
        const char* name;
        const char* spec;
        std::vector<int> settings;  // the first before the open, the rest while open
        bool reopen;
        int in_force;  // when not reopening
    } cases[] = {
        {"off to wait", "16x8x16,vyres=16", {vsync_off, vsync_wait}, false, vsync_wait},
        {"wait to off", "16x8x16,vyres=16", {vsync_wait, vsync_off}, false, vsync_off},
        {"off to flip", "16x8x16,vyres=16", {vsync_off, vsync_flip}, true, 0},
        {"flip to wait", "16x8x16,vyres=16", {vsync_flip, vsync_wait}, true, 0},
        {"flip to off", "16x8x16,vyres=16", {vsync_flip, vsync_off}, true, 0},
        {"flip again", "16x8x16,vyres=16", {vsync_flip, vsync_flip}, false, vsync_flip},
        {"flip asked, and back",
         "16x8x16,vyres=16",
         {vsync_off, vsync_flip, vsync_off},
         false,
         vsync_off},
        {"flip on one page", "16x8x16", {vsync_off, vsync_flip}, false, vsync_wait},
        {"flip on one page to wait", "16x8x16", {vsync_flip, vsync_wait}, false, vsync_wait},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        add(c.spec);
        change_vsync_setting(c.settings[0]);
        ASSERT_EQ(open_device(16, 8), 0);
        devices.clear_log();
        // The remaining settings are applied while the device is open.
        for (size_t i = 1; i < c.settings.size(); ++i) change_vsync_setting(c.settings[i]);
        // "flip asked, and back" ends with no reopen wanted, so a later setting cancels the
        // earlier request; on a one-page device a flip request becomes wait in place.
        EXPECT_EQ(fbdev_reopen_wanted, c.reopen);
        if (!c.reopen) {
            EXPECT_EQ(fbdev_vsync, c.in_force);
        }
        EXPECT_TRUE(devices.log().empty()) << "nothing is done to the device at once";
        close_device();
        // close_device clears the wanted reopen.
        EXPECT_FALSE(fbdev_reopen_wanted) << "a close is the reopen's first half";
    }
}

}  // namespace
