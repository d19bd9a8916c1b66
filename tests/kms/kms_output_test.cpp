#include "kms/kms_output.h"

#include <gtest/gtest.h>

#include <cerrno>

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

TEST_F(KmsTest, OpenFlipAndCloseCallLog) {
    add_card(kCard);
    KmsOutput output;
    std::string error;
    ASSERT_EQ(output.open(KmsSettings{}, &error), KmsStatus::ok) << error;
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
    EXPECT_EQ(output.frames_shown(), 3u);
    EXPECT_EQ(output.frames_while_pending(), 2u);
    EXPECT_EQ(cards.crtc(11)->state.buffer_id, 1001u);

    cards.clear_log();
    output.close();
    EXPECT_EQ(cards.log(),
              (std::vector<std::string>{
                  "wait event", "handle event", "set crtc 11 fb 91 64x32@50 conn 71",
                  "remove fb 1000", "unmap dumb", "destroy dumb 1", "remove fb 1001", "unmap dumb",
                  "destroy dumb 2", "drop master", "close"}));
    const platform::DrmCrtc& crtc = cards.crtc(11)->state;
    EXPECT_EQ(crtc.buffer_id, 91u);
    EXPECT_TRUE(crtc.mode_valid);
    EXPECT_EQ(cards.card(0).framebuffers.size(), 1u);  // the console's alone
    EXPECT_TRUE(cards.card(0).buffers.empty());
    EXPECT_EQ(cards.card(0).master_fd, -1);
}

}  // namespace
