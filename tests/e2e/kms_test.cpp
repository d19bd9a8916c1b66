// vexa_out_kms end to end on emulated DRM/KMS cards: the picture at both formats against the
// double-precision reference, through the view, the status over the socket, the settings'
// refusals, the hold-off while another program holds master, and the CRTC given back by SIGTERM
// and by --restore after a SIGKILL.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "common/emulated_command.h"
#include "e2e_harness.h"
#include "reference.h"

namespace {

const char kSettings[] = "autostart item=1\nrealtime process=0\nlock memory=0\n";

std::string config(const std::string& item, const std::string& more = "") {
    return "item=" + item + "\n" + kSettings + more;
}

std::vector<std::string> kms_switches(const std::string& spec) {
    return {"--virtual-kms", spec, "--unpaced"};
}

struct PictureCase {
    const char* name;
    const char* format;  // format= setting
    Quantisation quantisation;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class KmsPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(KmsPictureTest, SnapshotMatchesReference) {
    if (!have_encoder()) GTEST_SKIP() << "ffmpeg is not installed";
    const PictureCase& c = GetParam();
    const int frames = 3;
    const std::string clip_path = make_clip("testsrc2", "321x243", "yuv420p", frames);
    ASSERT_FALSE(clip_path.empty()) << "the encoder could not make the clip";
    Y4mClip clip = load_clip(clip_path);
    // The display already shows 321x243: mode=current keeps it.
    Driver driver(config(clip_path, std::string("format=") + c.format + "\n"),
                  kms_switches("conn=HDMI-A-1:321x243@60!"), VEXA_KMS_BINARY);
    ASSERT_TRUE(driver.wait_for_item_end()) << driver.status() << driver.log();
    ASSERT_EQ(driver.stop(), 1) << driver.log();

    RgbImage shown;
    ASSERT_TRUE(read_png(driver.snapshot(), &shown)) << driver.log();
    ASSERT_EQ(shown.width, 321u);
    ASSERT_EQ(shown.height, 243u);
    Comparison result = compare_with_reference(
        clip, frames - 1, RgbView{shown.width, shown.height, shown.pixels.data()}, c.quantisation,
        Field::both);
    EXPECT_EQ(result.outside, 0u) << describe(result);
    std::printf("  %-10s %s\n", c.name, describe(result).c_str());
}

INSTANTIATE_TEST_SUITE_P(Formats, KmsPictureTest,
                         ::testing::Values(PictureCase{"xrgb8888", "xrgb8888", kExact8},
                                           PictureCase{"rgb565", "rgb565", kDithered5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A clip half the screen's width, letterboxed: the bars in the background colour left and right.
TEST(KmsView, LetterboxDrawsBarsInTheBackgroundColour) {
    Driver driver(config("pattern:bars,32x48", "fit=letterbox\nbackground=#FF00FF\n"),
                  kms_switches("conn=HDMI-A-1:96x48@60!"), VEXA_KMS_BINARY);
    ASSERT_TRUE(driver.wait_for_status("view=32,0,32x48")) << driver.status() << driver.log();
    ASSERT_EQ(driver.stop(), 1) << driver.log();
    RgbImage shown;
    ASSERT_TRUE(read_png(driver.snapshot(), &shown)) << driver.log();
    ASSERT_EQ(shown.width, 96u);
    const auto pixel = [&shown](unsigned x, unsigned y) {
        const uint8_t* p = &shown.pixels[(uint64_t{y} * shown.width + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(pixel(0, 0), 0xFF00FF);
    EXPECT_EQ(pixel(95, 47), 0xFF00FF);
    EXPECT_NE(pixel(40, 24), 0xFF00FF);
}

TEST(KmsStatus, SocketShowsTheDisplayAndRefusalsKeepTheOldValue) {
    Driver driver(config("pattern:bars,64x48", "format=rgb565\n"),
                  kms_switches("conn=DP-1:disconnected,conn=HDMI-A-1:64x48@60!+1280x720@50"),
                  VEXA_KMS_BINARY);
    ASSERT_TRUE(driver.wait_for_status("HDMI-A-1 64x48@60 rgb565, 3 buffers, page flip"))
        << driver.status() << driver.log();
    const std::string status = driver.status();
    EXPECT_NE(status.find("\"*active\":\"1,bpp=16,argbw=0:5:6:5,argbp=0:11:5:0"), std::string::npos)
        << status;

    // Each bad value: one line, the old value kept (vexa_ctl tells the client the same reason).
    struct Refusal {
        const char* name;
        const char* value;
        const char* reason;
    };
    for (const Refusal& r : {Refusal{"format", "bgr233", "format \"bgr233\" not understood"},
                             Refusal{"mode", "wide", "mode \"wide\" not understood"},
                             Refusal{"device", "card7", "device=card7 is not a card path"}}) {
        driver.ctl({"set", r.name, r.value});
        EXPECT_EQ(driver.log_count(r.reason), 1) << driver.log();
    }
    EXPECT_TRUE(driver.wait_for_status("HDMI-A-1 64x48@60 rgb565")) << driver.status();

    // A connector that is not there: the message lists those that are; a good one takes over.
    driver.ctl({"set", "connector", "VGA-9"});
    ASSERT_TRUE(driver.wait_for_log("HDMI-A-1", 5)) << driver.log();
    ASSERT_TRUE(driver.wait_for_status("VGA-9")) << driver.status();
    EXPECT_NE(driver.status().find("DP-1"), std::string::npos) << driver.status();
    driver.ctl({"set", "connector", "HDMI-A-1"});
    driver.ctl({"set", "mode", "1280x720@50"});
    EXPECT_TRUE(driver.wait_for_status("HDMI-A-1 1280x720@50 rgb565"))
        << driver.status() << driver.log();
}

TEST(KmsHold, MasterHeldElsewhereIsSaidOnceAPeriodAndRetried) {
    Driver driver(config("pattern:bars,64x48"), kms_switches("conn=HDMI-A-1:64x48@60!,held"),
                  VEXA_KMS_BINARY);
    ASSERT_TRUE(driver.wait_for_log("trying again shortly")) << driver.log();
    ASSERT_TRUE(driver.wait_for_status("trying again shortly")) << driver.status();
    // The usual hold-off: two seconds between attempts, not one attempt a frame.
    EXPECT_LE(driver.log_count("trying again shortly"), 2) << driver.log();
    EXPECT_NE(driver.status().find("\"*active\":\"0"), std::string::npos) << driver.status();
}

// The calls an emulated card logged to `path`, one a line.
std::vector<std::string> logged_calls(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = read_file(path), line;
    for (char ch : text) {
        if (ch != '\n') {
            line += ch;
        } else {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

// An orderly stop and the deaths that run a handler: the CRTC put back as found, master dropped,
// and no record left for --restore.
TEST(KmsGiveBack, EverySignalDeathPutsTheCrtcBack) {
    struct Death {
        int signal_number;
        int exit_status;
    };
    for (const Death& death : {Death{SIGTERM, 1}, Death{SIGSEGV, 128 + SIGSEGV},
                               Death{SIGABRT, 128 + SIGABRT}, Death{SIGUSR1, 128 + SIGUSR1}}) {
        ScratchDir scratch;
        const std::string log = scratch.file("calls.log");
        // mode= other than the one shown: the CRTC is set at open, and put back at the end. A
        // slow item, paced: the driver waits nearly all the time rather than sit in the
        // allocator, which the handler's calls into the emulated card (unlike the kernel's) use.
        Driver driver(config("pattern:moving,64x48,fps=2", "mode=preferred\n"),
                      {"--virtual-kms", "conn=HDMI-A-1:64x48@60!+32x24@60*,log=" + log},
                      VEXA_KMS_BINARY);
        ASSERT_TRUE(driver.wait_for_status("HDMI-A-1 32x24@60")) << driver.status() << driver.log();
        EXPECT_FALSE(read_file(driver.meta() + "/taken-crtc").empty());
        const int status = driver.stop(death.signal_number);
        // The sanitizer reports a SIGSEGV itself, after the handler, and exits on its own terms.
        if (!kSanitized || death.signal_number != SIGSEGV) {
            ASSERT_EQ(status, death.exit_status) << driver.log();
        }
        const std::vector<std::string> calls = logged_calls(log);
        const auto put_back = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
            return c.rfind("set crtc 10 fb 90 64x48@60 conn 70", 0) == 0 &&
                   c.find("as-opened") != std::string::npos;
        });
        ASSERT_NE(put_back, calls.end()) << death.signal_number << "\n" << read_file(log);
        EXPECT_NE(std::find(put_back, calls.end(), "drop master"), calls.end())
            << death.signal_number << "\n"
            << read_file(log);
        EXPECT_TRUE(read_file(driver.meta() + "/taken-crtc").empty()) << death.signal_number;
    }
}

TEST(KmsGiveBack, RestoreAfterSigkillPutsTheRecordedCrtcBack) {
    ScratchDir scratch;
    const std::string spec = "conn=HDMI-A-1:64x48@60!+32x24@60*";
    std::string meta;
    {
        Driver driver(config("pattern:bars,64x48", "mode=preferred\n"), kms_switches(spec),
                      VEXA_KMS_BINARY);
        ASSERT_TRUE(driver.wait_for_status("32x24@60")) << driver.status() << driver.log();
        meta = driver.meta();
        ASSERT_EQ(driver.stop(9), 128 + 9);
        EXPECT_FALSE(read_file(meta + "/taken-crtc").empty());
        // --restore on the metadata directory the killed run left.
        const std::string log = scratch.file("calls.log");
        const std::string err = scratch.file("restore.err");
        const int status =
            run_to_end(test_common::emulated_command(
                           {VEXA_KMS_BINARY, "--file", driver.dir().file("fb.conf"), "--meta", meta,
                            "--virtual-kms", spec + ",log=" + log, "--restore"}),
                       err);
        EXPECT_EQ(status, 0) << read_file(err);
        EXPECT_NE(read_file(err).find("Put the display of /dev/dri/card0 back"), std::string::npos)
            << read_file(err);
        // The CRTC as the killed run found it: the lit 64x48 mode and the console's framebuffer.
        EXPECT_NE(read_file(log).find("set crtc 10 fb 90 64x48@60 conn 70"), std::string::npos)
            << read_file(log);
        EXPECT_TRUE(read_file(meta + "/taken-crtc").empty());
    }
}

TEST(KmsGiveBack, NextStartAfterSigkillPutsTheRecordedCrtcBackFirst) {
    ScratchDir scratch;
    const std::string spec = "conn=HDMI-A-1:64x48@60!+32x24@60*";
    std::string meta = scratch.file("meta");
    {
        Driver killed(config("pattern:bars,64x48", "mode=preferred\n"), kms_switches(spec),
                      VEXA_KMS_BINARY, meta);
        ASSERT_TRUE(killed.wait_for_status("32x24@60")) << killed.status() << killed.log();
        ASSERT_EQ(killed.stop(9), 128 + 9);
    }
    const std::string log = scratch.file("calls.log");
    Driver next(config("pattern:bars,64x48"), kms_switches(spec + ",log=" + log), VEXA_KMS_BINARY,
                meta);
    ASSERT_TRUE(next.wait_for_log("Put back the display of /dev/dri/card0 that a killed run left"))
        << next.log();
    const std::string calls = read_file(log);
    const size_t put_back = calls.find("set crtc 10 fb 90 64x48@60 conn 70");
    ASSERT_NE(put_back, std::string::npos) << calls;
    EXPECT_LT(put_back, calls.find("create dumb")) << calls;
}

}  // namespace
