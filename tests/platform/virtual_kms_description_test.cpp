/*
 * Checks parse_virtual_kms_spec, which turns a comma-separated spec into a VirtualKmsSpec of
 * connectors with their modes, scan-out formats, PCI address, held flag, injected faults and log
 * path, or returns -1 with a one-line reason.
 */
#include "platform/virtual_kms_description.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(VirtualKmsSpec, ReadsConnectorsModesAndOptions) {
    VirtualKmsSpec spec;
    std::string error;
    // In a mode, ! marks the lit mode and * the preferred one; a missing @R gives 60, and a
    // missing status gives connected.
    ASSERT_EQ(parse_virtual_kms_spec("conn=HDMI-A-1:1920x1080@60!+1280x720@50*+640x480,"
                                     "conn=DP-1:disconnected,conn=VGA-1:unknown:800x600,"
                                     "formats=rgb565,pci=0000:00:02.0,held,fail=flip@3,"
                                     "fail=dumb:12,log=/tmp/kms.log",
                                     &spec, &error),
              0)
        << error;
    ASSERT_EQ(spec.connectors.size(), 3u);
    const VirtualKmsConnector& hdmi = spec.connectors[0];
    EXPECT_EQ(hdmi.name, "HDMI-A-1");
    EXPECT_EQ(hdmi.status, "connected");
    ASSERT_EQ(hdmi.modes.size(), 3u);
    EXPECT_EQ(hdmi.modes[0].width, 1920u);
    EXPECT_TRUE(hdmi.modes[0].lit);
    EXPECT_FALSE(hdmi.modes[0].preferred);
    EXPECT_EQ(hdmi.modes[1].refresh, 50u);
    EXPECT_TRUE(hdmi.modes[1].preferred);
    EXPECT_EQ(hdmi.modes[2].refresh, 60u);
    EXPECT_EQ(spec.connectors[1].status, "disconnected");
    EXPECT_TRUE(spec.connectors[1].modes.empty());
    EXPECT_EQ(spec.connectors[2].status, "unknown");
    EXPECT_TRUE(spec.connectors[2].modes[0].preferred);  // the first, when none is marked
    // Naming formats= lists the only formats, so xrgb8888 is off when only rgb565 is named.
    EXPECT_FALSE(spec.xrgb8888);
    EXPECT_TRUE(spec.rgb565);
    EXPECT_EQ(spec.pci, "0000:00:02.0");
    EXPECT_TRUE(spec.held);
    // flip@3 fails after 3 successes with EINVAL as its default errno, while dumb names
    // create_dumb and takes errno 12.
    ASSERT_EQ(spec.faults.size(), 2u);
    EXPECT_EQ(spec.faults[0].call, KmsCall::flip);
    EXPECT_EQ(spec.faults[0].after, 3);
    EXPECT_EQ(spec.faults[0].err, EINVAL);
    EXPECT_EQ(spec.faults[1].call, KmsCall::create_dumb);
    EXPECT_EQ(spec.faults[1].err, 12);
    EXPECT_EQ(spec.log_path, "/tmp/kms.log");
}

TEST(VirtualKmsSpec, RefusesBadSpecsWithOneLineReason) {
    // Each spec breaks one rule; an errno of 0, an empty log=, a pci= holding '/' and any option
    // the KMS spec does not know, fbcon included, are all refused.
    const struct {
        const char* spec;
        const char* reason;
    } cases[] = {
        {"", "empty"},
        {"formats=rgb565", "names no connector"},
        {"conn=", "expected NAME[:STATUS][:MODE+MODE...]"},
        {"conn=A:on:640x480", "unknown virtual KMS connector status \"on\""},
        {"conn=A:640x480,conn=A:640x480", "named twice"},
        {"conn=A:640", "expected WxH[@R][*][!]"},
        {"conn=A:640x480@", "expected WxH[@R][*][!]"},
        {"conn=A:0x480", "out of range"},
        {"conn=A:640x480@0", "out of range"},
        {"conn=A:640x480!+800x600!", "more than one lit mode"},
        {"conn=A:640x480*+800x600*", "more than one preferred mode"},
        {"conn=A:640x480,formats=yuv", "unknown virtual KMS format \"yuv\""},
        {"conn=A:640x480,fail=blit", "unknown virtual KMS call \"blit\" (open, busid"},
        {"conn=A:640x480,fail=flip@x", "expected CALL[@AFTER][:ERRNO]"},
        {"conn=A:640x480,fail=flip:0", "expected CALL[@AFTER][:ERRNO]"},
        {"conn=A:640x480,log=", "needs a value"},
        {"conn=A:640x480,pci=a/b", "without '/'"},
        {"conn=A:640x480,fbcon", "unknown virtual KMS option \"fbcon\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        VirtualKmsSpec spec;
        std::string error;
        EXPECT_EQ(parse_virtual_kms_spec(c.spec, &spec, &error), -1);
        // Matches a fragment so the test does not pin the whole message, but the message must
        // still fit on one line.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace platform
