/*
 * Drives KmsOutput against emulated cards and checks the exact calls it makes through the DRM
 * seam: open, frames and close; putting a saved CRTC back; the error text and untouched state for
 * each way open can fail; the fall-back when flips are refused; how card, connector and mode are
 * chosen; parsing of settings; and pixels reaching the screen in both formats. Cases needing their
 * own cards build a local VirtualKms, install it as the seam, and put the fixture's cards back
 * before it goes away, so the seam never points at a destroyed object and TearDown checks the
 * fixture's log.
 */
#include "kms/kms_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/stderr_capture.h"
#include "kms/crtc_record.h"
#include "kms_fixture_support.h"

namespace {

using kms::KmsOutput;
using kms::KmsSettings;
using kms::KmsStatus;

// A disconnected DP-1 (connector 70, CRTC 10) and HDMI-A-1 (connector 71, CRTC 11) lit at
// 64x32@50 on the console's framebuffer 91.
const char kCard[] = "conn=DP-1:disconnected,conn=HDMI-A-1:64x32@50!+32x16@60";

// With default settings the current mode is kept, so open makes no set crtc.
TEST_F(KmsTest, OpenFlipAndCloseCallLog) {
    add_card(kCard);
    KmsOutput output;
    std::string error;
    ASSERT_EQ(output.open(KmsSettings{}, &error), KmsStatus::ok) << error;
    // Resources and connectors are read once before taking master and again after; two 64x32 dumb
    // buffers at 32 bits are created, mapped and added as framebuffers 1000 and 1001.
    EXPECT_EQ(cards.log(),
              (std::vector<std::string>{
                  "open /dev/dri/card0", "get resources", "get connector 70", "get connector 71",
                  "set master", "get resources", "get connector 70", "get connector 71",
                  "get encoder 41", "get encoder 41", "get crtc 11", "create dumb 64x32x32",
                  "map dumb 1", "add fb 64x32 XR24 dumb 1", "create dumb 64x32x32", "map dumb 2",
                  "add fb 64x32 XR24 dumb 2"}));  // the mode shown is kept: no set crtc
    EXPECT_EQ(output.status_text(),
              "/dev/dri/card0 HDMI-A-1 64x32@50 xrgb8888, 2 buffers, page flip");

    cards.clear_log();
    kms::DrawTarget target;
    // Three frames: the first flips at once, the second and third begin while a flip is pending.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(output.begin_frame(&target, &error), 0) << error;
        fill(target, 0x00ff0000);
        ASSERT_EQ(output.end_frame(&error), 0) << error;
    }
    // Each frame after the first comes before the last one's blank: it is counted, drawn into
    // the buffer not on screen (waiting for the event when both are taken) and flipped after
    // the pending flip's event.
    EXPECT_EQ(cards.log(),
              (std::vector<std::string>{"page flip 11 fb 1000", "wait event", "wait event",
                                        "handle event", "page flip 11 fb 1001", "wait event",
                                        "wait event", "handle event", "page flip 11 fb 1000"}));
    // Two of the three frames began while the previous flip's event had not arrived.
    EXPECT_EQ(output.frames_shown(), 3u);
    EXPECT_EQ(output.frames_while_pending(), 2u);
    // The third flip, to 1000, is still pending, so 1001 is the buffer scanned out.
    EXPECT_EQ(cards.crtc(11)->state.buffer_id, 1001u);

    cards.clear_log();
    output.close();
    // Close first waits for the pending flip's event, then puts the console's framebuffer 91 back
    // in its mode, frees both buffers and drops master.
    EXPECT_EQ(cards.log(), (std::vector<std::string>{
                               "wait event", "handle event", "set crtc 11 fb 91 64x32@50 conn 71",
                               "remove fb 1000", "unmap dumb", "destroy dumb 1", "remove fb 1001",
                               "unmap dumb", "destroy dumb 2", "drop master", "close"}));
    const platform::DrmCrtc& crtc = cards.crtc(11)->state;
    EXPECT_EQ(crtc.buffer_id, 91u);
    EXPECT_TRUE(crtc.mode_valid);
    // Only framebuffer 91 remains, the one the console had before open.
    EXPECT_EQ(cards.card(0).framebuffers.size(), 1u);  // the console's alone
    EXPECT_TRUE(cards.card(0).buffers.empty());
    EXPECT_EQ(cards.card(0).master_fd, -1);
}

}  // namespace

namespace {

TEST_F(KmsTest, RestorePutsTheSavedCrtcBack) {
    add_card(kCard);
    KmsSettings settings;
    std::string error;
    // Asking for 32x16 makes open change the mode, so the saved record holds the console's
    // 64x32@50 on framebuffer 91.
    ASSERT_EQ(kms::parse_mode_setting("32x16", &settings, &error), 0);
    kms::CrtcRecord record;
    {
        KmsOutput output;
        ASSERT_EQ(output.open(settings, &error), KmsStatus::ok) << error;
        EXPECT_EQ(cards.crtc(11)->state.mode.hdisplay, 32u);  // the mode was changed
        // The record is a copy kept after the output is destroyed at the end of this block.
        record = output.saved();
        // While the output holds master, a restore is told to hold off.
        EXPECT_EQ(kms::restore_crtc(record, &error), KmsStatus::busy);
        EXPECT_EQ(error,
                  "DRM master of /dev/dri/card0 is held by another program (Device or "
                  "resource busy)");
    }
    // Something else shows on the CRTC, as after a process that died without putting it back.
    int fd = cards.open_card("/dev/dri/card0");
    // Takes master through a second descriptor and turns the CRTC off with framebuffer 0 and no
    // mode.
    ASSERT_EQ(cards.set_master(fd), 0);
    ASSERT_EQ(cards.set_crtc(fd, 11, 0, 0, 0, {}, nullptr), 0);
    cards.close(fd);

    cards.clear_log();
    // Restore opens the card, takes master, sets the saved framebuffer and mode on connector 71,
    // then drops master and closes.
    ASSERT_EQ(kms::restore_crtc(record, &error), KmsStatus::ok) << error;
    EXPECT_EQ(cards.log(), (std::vector<std::string>{"open /dev/dri/card0", "set master",
                                                     "set crtc 11 fb 91 64x32@50 conn 71",
                                                     "drop master", "close"}));
    const platform::DrmCrtc& crtc = cards.crtc(11)->state;
    EXPECT_EQ(crtc.buffer_id, 91u);
    EXPECT_EQ(crtc.mode.hdisplay, 64u);

    // A CRTC that was off is put back off; a record of a card that is gone says so.
    record.mode_valid = 0;
    // With mode_valid cleared the record stands for an off CRTC, and restore turns it off.
    ASSERT_EQ(kms::restore_crtc(record, &error), KmsStatus::ok) << error;
    EXPECT_FALSE(cards.crtc(11)->state.mode_valid);
    std::strcpy(record.device, "/dev/dri/card4");
    // A record naming a card that cannot be opened fails with the open's error text.
    EXPECT_EQ(kms::restore_crtc(record, &error), KmsStatus::failed);
    EXPECT_EQ(error, "cannot open DRM card /dev/dri/card4: No such file or directory");
}

struct FailureCase {
    const char* name;
    std::string spec;
    const char* device;
    const char* connector;
    const char* mode;
    const char* format;
    KmsStatus status;
    const char* error;
};

TEST_F(KmsTest, EachFailureSaysWhatAndLeavesNothingTaken) {
    // A string, so cases can append flags to the card spec with +.
    const std::string card = kCard;
    const FailureCase cases[] = {
        {"no connected connector", "conn=DP-1:disconnected", "", "", "current", "xrgb8888",
         KmsStatus::not_found,
         "no DRM card with a connected connector (cards: /dev/dri/card0 (no connected "
         "connector))"},
        {"not master", card + ",held", "", "", "current", "xrgb8888", KmsStatus::busy,
         "DRM master of /dev/dri/card0 is held by another program (Device or resource busy)"},
        {"unknown mode", card, "", "", "1024x768", "xrgb8888", KmsStatus::not_found,
         "mode 1024x768 not offered by HDMI-A-1 (modes: 64x32@50, 32x16@60)"},
        {"unknown refresh", card, "", "", "32x16@50", "xrgb8888", KmsStatus::not_found,
         "mode 32x16@50 not offered by HDMI-A-1 (modes: 64x32@50, 32x16@60)"},
        {"buffer allocation fails", card + ",fail=dumb@1", "", "", "current", "xrgb8888",
         KmsStatus::failed, "cannot allocate a 64x32 display buffer: Cannot allocate memory"},
        {"mapping fails", card + ",fail=map", "", "", "current", "xrgb8888", KmsStatus::failed,
         "cannot map a display buffer: Cannot allocate memory"},
        {"format not scanned out", card + ",formats=xrgb8888", "", "", "current", "rgb565",
         KmsStatus::failed, "cannot make a rgb565 framebuffer: Invalid argument"},
        {"mode refused", card + ",fail=setcrtc", "", "", "32x16", "xrgb8888", KmsStatus::failed,
         "cannot show mode 32x16@60 on HDMI-A-1: Invalid argument"},
        {"unknown connector", card, "", "HDMI-A-9", "current", "xrgb8888", KmsStatus::not_found,
         "no connector HDMI-A-9 (connectors: DP-1 disconnected, HDMI-A-1 connected)"},
        {"connector disconnected", card, "", "DP-1", "current", "xrgb8888", KmsStatus::not_found,
         "connector DP-1 is disconnected (connectors: DP-1 disconnected, HDMI-A-1 connected)"},
        {"unknown card", card, "/dev/dri/card5", "", "current", "xrgb8888", KmsStatus::not_found,
         "no DRM card /dev/dri/card5 (cards: /dev/dri/card0)"},
        {"card refused", card + ",fail=open", "/dev/dri/card0", "", "current", "xrgb8888",
         KmsStatus::failed, "cannot open DRM card /dev/dri/card0: Permission denied"},
        {"unknown bus", card + ",pci=0000:00:02.0", "pci:0000:00:09.0", "", "current", "xrgb8888",
         KmsStatus::not_found,
         "no DRM card on pci:0000:00:09.0 (cards: /dev/dri/card0 (pci:0000:00:02.0))"},
        {"no connector offers a mode", "conn=A", "", "", "preferred", "xrgb8888",
         KmsStatus::not_found, "connector A offers no modes"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A VirtualKms per case, so each failure starts from untouched cards; this clock sets
        // `now` directly.
        platform::VirtualKms fresh;
        fresh.set_clock([this] { return now; }, [this](uint64_t when) { now = when; });
        platform::set_drm_seam(&fresh);
        std::string error;
        ASSERT_GE(fresh.add(c.spec.c_str(), &error), 0) << error;
        KmsSettings settings;
        settings.device = c.device;
        settings.connector = c.connector;
        ASSERT_EQ(kms::parse_mode_setting(c.mode, &settings, &error), 0);
        ASSERT_EQ(kms::parse_format_setting(c.format, &settings, &error), 0);
        const platform::VirtualKmsCard& card = fresh.card(0);
        // CRTC state and framebuffer count are taken before open, to show a failed open leaves
        // both as they were.
        std::vector<platform::DrmCrtc> before;
        for (const auto& crtc : card.crtcs) before.push_back(crtc.state);
        const size_t framebuffers = card.framebuffers.size();

        KmsOutput output;
        EXPECT_EQ(output.open(settings, &error), c.status);
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(output.is_open());
        // After any failure master is not held and no dumb buffer remains.
        EXPECT_EQ(card.master_fd, -1);
        EXPECT_TRUE(card.buffers.empty());
        EXPECT_EQ(card.framebuffers.size(), framebuffers);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(card.crtcs[i].state.buffer_id, before[i].buffer_id);
            EXPECT_EQ(card.crtcs[i].state.mode.hdisplay, before[i].mode.hdisplay);
        }
        const auto& log = fresh.log();
        // Opens logged as failed are left out, so every card that did open must have been closed.
        const long opens = std::count_if(log.begin(), log.end(), [](const std::string& entry) {
            return entry.rfind("open ", 0) == 0 && entry.find("failed") == std::string::npos;
        });
        EXPECT_EQ(std::count(log.begin(), log.end(), "close"), opens);
        // The fixture's cards go back before the local cards are destroyed at the end of the
        // iteration.
        platform::set_drm_seam(&cards);
    }
}

TEST_F(KmsTest, RefusedFlipIsSaidOnceThenTheCrtcIsSetPerFrame) {
    // Every page flip on this card is refused.
    add_card(std::string(kCard) + ",fail=flip");
    KmsOutput output;
    std::string error;
    ASSERT_EQ(output.open(KmsSettings{}, &error), KmsStatus::ok) << error;
    cards.clear_log();
    test_common::StderrCapture capture;
    kms::DrawTarget target;
    // Two frames, red then green.
    for (uint32_t pixel : {0x00ff0000u, 0x0000ff00u}) {
        ASSERT_EQ(output.begin_frame(&target, &error), 0) << error;
        fill(target, pixel);
        ASSERT_EQ(output.end_frame(&error), 0) << error;
    }
    // The refused flip is reported once, not per frame.
    EXPECT_EQ(capture.text(),
              "Note: page flips on /dev/dri/card0 do not work (Invalid argument); setting the "
              "display per frame\n");
    // After the first flip fails the same frame is shown by setting the CRTC, and the second frame
    // goes straight to set crtc without trying a flip.
    EXPECT_EQ(cards.log(), (std::vector<std::string>{"page flip 11 fb 1000 failed",
                                                     "set crtc 11 fb 1000 64x32@50 conn 71",
                                                     "set crtc 11 fb 1001 64x32@50 conn 71"}));
    EXPECT_FALSE(output.flipping());
    EXPECT_EQ(output.status_text(),
              "/dev/dri/card0 HDMI-A-1 64x32@50 xrgb8888, 2 buffers, display set per frame");
    std::vector<uint8_t> rgb;
    unsigned width = 0, height = 0;
    ASSERT_EQ(cards.shown_rgb(&rgb, &width, &height), 0);
    // Byte 1 is the green channel of the first pixel; 255 means the second frame is on screen.
    EXPECT_EQ(rgb[1], 255);  // the second frame, green
}

}  // namespace

namespace {

struct ChoiceCase {
    const char* name;
    std::vector<std::string> cards;
    const char* device;
    const char* connector;
    const char* mode;
    const char* status;  // the output's status line
    bool sets_mode;      // open sets the CRTC (a monitor resync) rather than keep what it shows
};

// In card specs "!" marks the mode shown and "*" the preferred one, and a mode given without a
// refresh shows as @60 in the status.
TEST_F(KmsTest, ChoosesCardConnectorAndMode) {
    const ChoiceCase cases[] = {
        {"first card with a connected connector",
         {"conn=DP-1:disconnected", "conn=VGA-1:64x32!"},
         "",
         "",
         "current",
         "/dev/dri/card1 VGA-1 64x32@60",
         false},
        {"card by bus",
         {"conn=A:64x32!,pci=0000:00:02.0", "conn=B:64x32!,pci=0000:01:00.0"},
         "pci:0000:01:00.0",
         "",
         "current",
         "/dev/dri/card1 B 64x32@60",
         false},
        {"card by path",
         {"conn=A:64x32!", "conn=B:64x32!"},
         "/dev/dri/card1",
         "",
         "current",
         "/dev/dri/card1 B 64x32@60",
         false},
        {"a lit connector before the first connected",
         {"conn=A:64x32,conn=B:32x16!"},
         "",
         "",
         "current",
         "/dev/dri/card0 B 32x16@60",
         false},
        {"the first connected when none is lit",
         {"conn=A:disconnected,conn=B:64x32,conn=C:64x32"},
         "",
         "",
         "current",
         "/dev/dri/card0 B 64x32@60",
         true},
        {"connector by name",
         {"conn=A:64x32!,conn=B:32x16+48x24*"},
         "",
         "B",
         "current",
         "/dev/dri/card0 B 48x24@60",
         true},
        {"preferred",
         {"conn=A:64x32@50!+48x24*"},
         "",
         "",
         "preferred",
         "/dev/dri/card0 A 48x24@60",
         true},
        {"preferred already shown",
         {"conn=A:64x32*!+48x24"},
         "",
         "",
         "preferred",
         "/dev/dri/card0 A 64x32@60",
         false},
        {"size, any refresh",
         {"conn=A:64x32!+48x24@50+48x24@75"},
         "",
         "",
         "48x24",
         "/dev/dri/card0 A 48x24@50",
         true},
        {"size and refresh",
         {"conn=A:64x32!+48x24@50+48x24@75"},
         "",
         "",
         "48x24@75",
         "/dev/dri/card0 A 48x24@75",
         true},
        {"the size shown",
         {"conn=A:64x32@50!+48x24"},
         "",
         "",
         "64x32@50",
         "/dev/dri/card0 A 64x32@50",
         false},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::VirtualKms fresh;
        fresh.set_clock([this] { return now; }, [this](uint64_t when) { now = when; });
        platform::set_drm_seam(&fresh);
        std::string error;
        // Cards are added in order, so the second becomes /dev/dri/card1.
        for (const std::string& spec : c.cards)
            ASSERT_GE(fresh.add(spec.c_str(), &error), 0) << error;
        KmsSettings settings;
        settings.device = c.device;
        settings.connector = c.connector;
        ASSERT_EQ(kms::parse_mode_setting(c.mode, &settings, &error), 0);
        {
            KmsOutput output;
            ASSERT_EQ(output.open(settings, &error), KmsStatus::ok) << error;
            EXPECT_EQ(output.status_text(),
                      std::string(c.status) + " xrgb8888, 2 buffers, page flip");
            const auto& log = fresh.log();
            // sets_mode holds exactly when the log contains a set crtc.
            EXPECT_EQ(std::any_of(log.begin(), log.end(),
                                  [](const std::string& e) { return e.rfind("set crtc", 0) == 0; }),
                      c.sets_mode);
        }
        // The fixture's cards are installed again once the output has closed and before the local
        // cards go away.
        platform::set_drm_seam(&cards);
    }
}

TEST_F(KmsTest, ModeAndFormatSettingsRefuseBadValuesKeepingTheOld) {
    KmsSettings settings;
    std::string error;
    ASSERT_EQ(kms::parse_mode_setting("640x480@75", &settings, &error), 0);
    EXPECT_EQ(kms::mode_setting_text(settings), "640x480@75");
    // Each value is refused, "Current" too, so the keywords are case-sensitive.
    for (const char* bad : {"", "640", "640x", "x480", "0x480", "640x480@", "640x480@0",
                            "99999x480", "640x480x60", "Current"}) {
        EXPECT_EQ(kms::parse_mode_setting(bad, &settings, &error), -1) << bad;
        EXPECT_EQ(error, "mode \"" + std::string(bad) +
                             "\" not understood (current, preferred, WxH or WxH@R)");
    }
    // The refusals leave the last accepted mode in place.
    EXPECT_EQ(kms::mode_setting_text(settings), "640x480@75");
    EXPECT_EQ(kms::parse_format_setting("rgb888", &settings, &error), -1);
    EXPECT_EQ(error, "format \"rgb888\" not understood (xrgb8888 or rgb565)");
    // A refused format leaves the default xrgb8888.
    EXPECT_EQ(settings.format, kms::PixelFormat::xrgb8888);
}

// The picture drawn reaches the screen at either format, with three buffers: a frame begun
// while a flip is pending is drawn at once into the third buffer and counted.
TEST_F(KmsTest, FramesReachTheScreenInEitherFormat) {
    const struct {
        const char* format;
        uint32_t pixel;
        uint8_t r, g, b;
        const char* dumb;
    } cases[] = {
        {"xrgb8888", 0x00123456, 0x12, 0x34, 0x56, "create dumb 64x32x32"},
        {"rgb565", 0x07e0, 0, 255, 0, "create dumb 64x32x16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        platform::VirtualKms fresh;
        // This clock never moves back, so the pending flip completes only when `now` passes its
        // blank.
        fresh.set_clock([this] { return now; },
                        [this](uint64_t when) { now = std::max(now, when); });
        platform::set_drm_seam(&fresh);
        std::string error;
        ASSERT_GE(fresh.add(kCard, &error), 0) << error;
        KmsSettings settings;
        settings.buffers = 3;
        ASSERT_EQ(kms::parse_format_setting(c.format, &settings, &error), 0);
        KmsOutput output;
        ASSERT_EQ(output.open(settings, &error), KmsStatus::ok) << error;
        // Three dumb buffers are made, each with the bits per pixel of the chosen format.
        EXPECT_EQ(std::count(fresh.log().begin(), fresh.log().end(), c.dumb), 3);
        kms::DrawTarget target;
        // A black frame first, then the coloured one begun while the black one's flip is pending.
        for (uint32_t pixel : {0u, c.pixel}) {
            ASSERT_EQ(output.begin_frame(&target, &error), 0) << error;
            EXPECT_EQ(target.width, 64u);
            EXPECT_EQ(target.height, 32u);
            fill(target, pixel);
            ASSERT_EQ(output.end_frame(&error), 0) << error;
        }
        // Only the second frame began while a flip was pending.
        EXPECT_EQ(output.frames_while_pending(), 1u);
        std::vector<uint8_t> rgb;
        unsigned width = 0, height = 0;
        ASSERT_EQ(fresh.shown_rgb(&rgb, &width, &height), 0);  // the first frame until the blank
        EXPECT_EQ(rgb[0], 0);
        // Moving the clock forward lets the pending flip complete, so the coloured frame is shown
        // next.
        now += 100000;
        ASSERT_EQ(fresh.shown_rgb(&rgb, &width, &height), 0);
        // (31 * 64 + 63) * 3 is byte 6141, the red channel of the last pixel, row 31 and column
        // 63; rgb565 0x07e0 is full green, so that case reads 0, 255, 0.
        EXPECT_EQ(rgb[(31 * 64 + 63) * 3], c.r);
        EXPECT_EQ(rgb[(31 * 64 + 63) * 3 + 1], c.g);
        EXPECT_EQ(rgb[(31 * 64 + 63) * 3 + 2], c.b);
        output.close();
        platform::set_drm_seam(&cards);
    }
}

}  // namespace
