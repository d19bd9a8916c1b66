/*
 * Drives VirtualKms, an emulated DRM card, through the calls a display client makes: opening the
 * card, reading resources, connectors, encoders and CRTCs, taking master, creating and mapping
 * dumb buffers, adding framebuffers, setting CRTCs, page flips with vblank events, snapshots and
 * the call log. The fixture replaces the clock so time moves only when the card sleeps, which
 * makes flip timing exact. make_framebuffer builds a filled buffer as a client would: create_dumb,
 * map_dumb, write the pixels, then add_framebuffer. Calls that change the display need set_master
 * first.
 */
#include "platform/virtual_kms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "png_reader_support.h"

namespace platform {
namespace {

// A dumb buffer with a framebuffer on it in `format`, filled with `pixel`; its id.
uint32_t make_framebuffer(VirtualKms& kms, int fd, uint32_t width, uint32_t height, uint32_t format,
                          uint32_t pixel) {
    DrmDumbBuffer dumb;
    // Only rgb565 is 16 bits; every other format is treated as 32.
    const uint32_t bpp = format == kDrmFormatRgb565 ? 16 : 32;
    EXPECT_EQ(kms.create_dumb(fd, width, height, bpp, &dumb), 0);
    auto* memory = static_cast<uint8_t*>(kms.map_dumb(fd, dumb.handle, dumb.size));
    EXPECT_NE(memory, nullptr);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Each pixel gets the first bpp / 8 bytes of pixel, and rows are pitch bytes apart.
            std::memcpy(memory + y * dumb.pitch + x * bpp / 8, &pixel, bpp / 8);
        }
    }
    uint32_t id = 0;
    EXPECT_EQ(kms.add_framebuffer(fd, width, height, format, dumb.handle, dumb.pitch, &id), 0);
    return id;
}

// A card with one connector lit at 64x32@50, on a clock that only moves when slept on.
class VirtualKmsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // This sleep never moves now backward, so a wait whose deadline has passed returns without
        // rewinding time.
        kms.set_clock([this] { return now; }, [this](uint64_t when) { now = std::max(now, when); });
    }
    int open_lit(const std::string& extra = "") {
        std::string error;
        // HDMI-A-1 is connected and lit at 64x32@50 with a second 32x16 mode, and DP-1 is
        // disconnected; extra must start with a comma.
        EXPECT_EQ(kms.add(("conn=HDMI-A-1:64x32@50!+32x16," +
                           std::string("conn=DP-1:disconnected") + extra)
                              .c_str(),
                          &error),
                  0)
            << error;
        return kms.open_card("/dev/dri/card0");
    }
    uint32_t framebuffer(int fd, uint32_t width, uint32_t height, uint32_t format, uint32_t pixel) {
        return make_framebuffer(kms, fd, width, height, format, pixel);
    }

    VirtualKms kms;
    uint64_t now = 1000;
};

TEST_F(VirtualKmsTest, StartsWithTheLitConnectorShowingTheConsole) {
    int fd = open_lit();
    DrmResources resources;
    ASSERT_EQ(kms.get_resources(fd, &resources), 0);
    // CRTC ids start at 10 and connector ids at 70; encoder 40 and framebuffer 90 show up below.
    EXPECT_EQ(resources.crtcs, (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(resources.connectors, (std::vector<uint32_t>{70, 71}));
    DrmConnector hdmi;
    ASSERT_EQ(kms.get_connector(fd, 70, &hdmi), 0);
    EXPECT_EQ(hdmi.name, "HDMI-A-1");
    EXPECT_EQ(hdmi.connection, DrmConnection::connected);
    ASSERT_EQ(hdmi.modes.size(), 2u);
    // No mode carries *, so the first is the preferred one.
    EXPECT_TRUE(hdmi.modes[0].type & kDrmModePreferred);
    EXPECT_NEAR(drm_mode_refresh_mhz(hdmi.modes[0]), 50000, 50);  // the clock is whole kHz
    DrmEncoder encoder;
    ASSERT_EQ(kms.get_encoder(fd, hdmi.encoder_id, &encoder), 0);
    EXPECT_EQ(encoder.crtc_id, 10u);
    DrmCrtc crtc;
    ASSERT_EQ(kms.get_crtc(fd, 10, &crtc), 0);
    EXPECT_TRUE(crtc.mode_valid);
    // Before any client sets a mode, the lit CRTC shows framebuffer 90, whose contents shown_rgb
    // reads below.
    EXPECT_EQ(crtc.buffer_id, 90u);
    EXPECT_EQ(crtc.mode.hdisplay, 64u);
    ASSERT_EQ(kms.get_crtc(fd, 11, &crtc), 0);
    EXPECT_FALSE(crtc.mode_valid);

    std::vector<uint8_t> rgb;
    unsigned width = 0, height = 0;
    ASSERT_EQ(kms.shown_rgb(&rgb, &width, &height), 0);
    EXPECT_EQ(width, 64u);
    // rgb holds 3 bytes a pixel, row after row, so (31 * 64 + 63) * 3 is the bottom-right pixel.
    EXPECT_EQ(rgb[(31 * 64 + 63) * 3], 251);  // red across, green down
    EXPECT_EQ(rgb[(31 * 64 + 63) * 3 + 1], 247);
    // shown_rgb is not a logged call, so the log ends with the two get crtc entries.
    EXPECT_EQ(kms.log(),
              (std::vector<std::string>{"open /dev/dri/card0", "get resources", "get connector 70",
                                        "get encoder 40", "get crtc 10", "get crtc 11"}));
}

TEST_F(VirtualKmsTest, FlipIsShownAtTheNextVerticalBlankWithItsEvent) {
    int fd = open_lit();
    ASSERT_EQ(kms.set_master(fd), 0);
    uint32_t fb = framebuffer(fd, 64, 32, kDrmFormatXrgb8888, 0x00ff0000);
    DrmCrtc crtc;
    kms.get_crtc(fd, 10, &crtc);
    const uint64_t period = drm_mode_period_ps(crtc.mode);
    ASSERT_NE(period, 0u);

    ASSERT_EQ(kms.page_flip(fd, 10, fb, 7), 0);
    EXPECT_EQ(kms.page_flip(fd, 10, fb, 8), -1);  // one pending at a time
    EXPECT_EQ(errno, EBUSY);
    // A 0 ms limit only polls: there is no sleep, and the CRTC still shows 90.
    EXPECT_EQ(kms.wait_event(fd, 0), 0);  // the blank has not come
    EXPECT_EQ(kms.crtc(10)->state.buffer_id, 90u);
    EXPECT_EQ(kms.wait_event(fd, -1), 1);
    // due is the first blank strictly after now = 1000 us, in picoseconds; were the period exactly
    // 20 ms, 1000 * 10^6 / (20 * 10^9) is 0, so due is 20 * 10^9 ps and now is rounded up to 20000
    // us.
    const uint64_t due = (1000 * 1000000ull / period + 1) * period;  // ps
    EXPECT_EQ(now, (due + 999999) / 1000000);
    EXPECT_EQ(kms.crtc(10)->state.buffer_id, fb);
    std::vector<DrmFlipEvent> events;
    ASSERT_EQ(kms.handle_event(fd, &events), 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].user_data, 7u);
    // The event carries the flip's user data and the time the flip was shown.
    EXPECT_EQ(events[0].time_us, now);
    EXPECT_EQ(kms.wait_event(fd, 5), 0);  // nothing more: the limit passes
    // The limit is in milliseconds, so 5 of them move now by 5000 us.
    EXPECT_EQ(now, (due + 999999) / 1000000 + 5000);

    std::vector<uint8_t> rgb;
    unsigned width = 0, height = 0;
    ASSERT_EQ(kms.shown_rgb(&rgb, &width, &height), 0);
    // 0x00ff0000 is full red in XRGB8888.
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
}

TEST_F(VirtualKmsTest, MasterIsOneDescriptorsAndGuardsTheDisplay) {
    int fd = open_lit();
    int other = kms.open_card("/dev/dri/card0");
    uint32_t fb = framebuffer(fd, 64, 32, kDrmFormatXrgb8888, 0);
    DrmCrtc crtc;
    kms.get_crtc(fd, 10, &crtc);
    // Without master, both set_crtc and page_flip fail with EACCES.
    EXPECT_EQ(kms.set_crtc(fd, 10, fb, 0, 0, {70}, &crtc.mode), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(kms.page_flip(fd, 10, fb, 0), -1);
    EXPECT_EQ(errno, EACCES);
    ASSERT_EQ(kms.set_master(other), 0);
    EXPECT_EQ(kms.set_master(fd), -1);
    EXPECT_EQ(errno, EBUSY);
    kms.close(other);  // closing the holder gives it up
    EXPECT_EQ(kms.set_master(fd), 0);
    EXPECT_EQ(kms.set_crtc(fd, 10, fb, 0, 0, {70}, &crtc.mode), 0);
    // Once master is dropped, flips fail again.
    EXPECT_EQ(kms.drop_master(fd), 0);
    EXPECT_EQ(kms.page_flip(fd, 10, fb, 0), -1);

    VirtualKms held;
    // held starts with master taken elsewhere, so even the first set_master fails with EBUSY.
    ASSERT_EQ(held.add("conn=A:64x32,held"), 0);
    int held_fd = held.open_card("/dev/dri/card0");
    EXPECT_EQ(held.set_master(held_fd), -1);
    EXPECT_EQ(errno, EBUSY);
}

TEST_F(VirtualKmsTest, RefusesWhatTheKernelRefuses) {
    int fd = open_lit(",formats=xrgb8888");
    ASSERT_EQ(kms.set_master(fd), 0);
    DrmDumbBuffer dumb;
    // 24 bits is refused; 16 bits gives pitch 64 * 2 = 128.
    EXPECT_EQ(kms.create_dumb(fd, 64, 32, 24, &dumb), -1);
    ASSERT_EQ(kms.create_dumb(fd, 64, 32, 16, &dumb), 0);
    EXPECT_EQ(dumb.pitch, 128u);
    uint32_t id = 0;
    EXPECT_EQ(kms.add_framebuffer(fd, 64, 32, kDrmFormatRgb565, dumb.handle, dumb.pitch, &id), -1);
    EXPECT_EQ(errno, EINVAL);  // a format the card does not scan out
    // XRGB8888 needs 64 * 4 = 256 bytes a row, so 128 is too short.
    EXPECT_EQ(kms.add_framebuffer(fd, 64, 32, kDrmFormatXrgb8888, dumb.handle, 128, &id), -1);
    EXPECT_EQ(errno, EINVAL);  // rows shorter than the format's
    uint32_t small = framebuffer(fd, 32, 16, kDrmFormatXrgb8888, 0);
    DrmCrtc crtc;
    kms.get_crtc(fd, 10, &crtc);
    EXPECT_EQ(kms.page_flip(fd, 10, small, 0), -1);  // smaller than the mode
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kms.page_flip(fd, 11, small, 0), -1);  // the CRTC is off
    EXPECT_EQ(errno, EINVAL);
    uint32_t fb = framebuffer(fd, 64, 32, kDrmFormatXrgb8888, 0);
    ASSERT_EQ(kms.set_crtc(fd, 10, fb, 0, 0, {70}, &crtc.mode), 0);
    ASSERT_EQ(kms.remove_framebuffer(fd, fb), 0);  // removing what is shown turns it off
    EXPECT_FALSE(kms.crtc(10)->state.mode_valid);
}

TEST_F(VirtualKmsTest, InjectedFaultsFailTheirCallAfterTheGivenSuccesses) {
    // Each case runs on a fresh card, where fail(call, 0, after) lets after calls succeed and
    // fails the next; an errno of 0 leaves each call its own error, listed in err.
    const struct {
        KmsCall call;
        int after;
        const char* entry;
        int err;
    } cases[] = {
        {KmsCall::master, 0, "set master failed", EBUSY},
        {KmsCall::create_dumb, 1, "create dumb 64x32x32 failed", ENOMEM},
        {KmsCall::map_dumb, 0, "map dumb 1 failed", ENOMEM},
        {KmsCall::add_fb, 0, "add fb 64x32 XR24 dumb 1 failed", EINVAL},
        {KmsCall::flip, 0, "page flip 10 fb 1000 failed", EINVAL},
        {KmsCall::set_crtc, 0, "set crtc 10 fb 1000 64x32@50 conn 70 failed", EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        VirtualKms card;
        ASSERT_EQ(card.add("conn=HDMI-A-1:64x32@50!"), 0);
        card.fail(c.call, 0, c.after);
        int fd = card.open_card("/dev/dri/card0");
        // Clearing the log after open keeps only the calls below.
        card.clear_log();
        card.set_master(fd);
        DrmDumbBuffer dumb;
        uint32_t fb = 0;
        // Makes after + 1 calls, so in the create_dumb case the last one is the one that fails.
        for (int i = 0; i <= c.after; ++i) card.create_dumb(fd, 64, 32, 32, &dumb);
        card.map_dumb(fd, 1, dumb.size);
        // Handle 1, pitch 256 and id 1000 are what the first dumb buffer and framebuffer get on a
        // fresh card.
        card.add_framebuffer(fd, 64, 32, kDrmFormatXrgb8888, 1, 256, &fb);
        DrmCrtc crtc;
        card.get_crtc(fd, 10, &crtc);
        if (c.call == KmsCall::set_crtc) {
            EXPECT_EQ(card.set_crtc(fd, 10, 1000, 0, 0, {70}, &crtc.mode), -1);
        } else if (c.call == KmsCall::flip) {
            EXPECT_EQ(card.page_flip(fd, 10, 1000, 0), -1);
        }
        const auto& log = card.log();
        auto failed = std::find(log.begin(), log.end(), c.entry);
        EXPECT_NE(failed, log.end()) << ::testing::PrintToString(log).c_str();
        if (c.call != KmsCall::master) {
            EXPECT_EQ(errno, c.err);
        }
    }
    VirtualKms from_spec;  // SPEC's fail= sets the same faults
    ASSERT_EQ(from_spec.add("conn=A:64x32!,fail=master:13"), 0);
    // The ERRNO number from the spec is the one set on failure.
    EXPECT_EQ(from_spec.set_master(from_spec.open_card("/dev/dri/card0")), -1);
    EXPECT_EQ(errno, 13);
}

TEST_F(VirtualKmsTest, SnapshotReadsEitherFormatAtTheShownPosition) {
    // For 0x7bef, red 01111 (15) widens to 15 << 3 | 15 >> 2 = 123 and green 011111 (31) to 31 <<
    // 2 | 31 >> 4 = 125.
    const struct {
        uint32_t format, pixel;
        uint8_t r, g, b;
    } cases[] = {
        {kDrmFormatXrgb8888, 0x00123456, 0x12, 0x34, 0x56},
        {kDrmFormatRgb565, 0xf800, 255, 0, 0},
        {kDrmFormatRgb565, 0x7bef, 123, 125, 123},  // bit replication of 01111, 011111
    };
    for (const auto& c : cases) {
        VirtualKms card;
        // This card's sleep sets now to the wake time directly.
        card.set_clock([this] { return now; }, [this](uint64_t when) { now = when; });
        ASSERT_EQ(card.add("conn=A:8x4!"), 0);
        int fd = card.open_card("/dev/dri/card0");
        card.set_master(fd);
        // The buffer is one pixel bigger each way than the 8x4 mode and is shown from (1, 1); the
        // snapshot keeps the mode's size.
        uint32_t fb = make_framebuffer(card, fd, 9, 5, c.format, c.pixel);
        DrmCrtc crtc;
        card.get_crtc(fd, 10, &crtc);
        ASSERT_EQ(card.set_crtc(fd, 10, fb, 1, 1, {70}, &crtc.mode), 0);
        // The pid keeps the name apart from other runs sharing TempDir.
        std::string path = ::testing::TempDir() + "kms" + std::to_string(getpid()) + ".png";
        std::string error;
        ASSERT_EQ(card.write_snapshot(path.c_str(), &error), 0) << error;
        RgbImage image;
        ASSERT_TRUE(read_rgb_png(path, &image));
        std::remove(path.c_str());
        EXPECT_EQ(image.width, 8u);
        EXPECT_EQ(image.height, 4u);
        EXPECT_EQ(image.pixels[0], c.r);
        EXPECT_EQ(image.pixels[1], c.g);
        EXPECT_EQ(image.pixels[2], c.b);
    }
}

TEST_F(VirtualKmsTest, LogFileTellsAPutBackFromAnyOtherSetting) {
    std::string path = ::testing::TempDir() + "kmslog" + std::to_string(getpid());
    // Removed first so that lines from an earlier run cannot be read.
    std::remove(path.c_str());
    int fd = open_lit(",log=" + path);
    ASSERT_EQ(kms.set_master(fd), 0);
    uint32_t fb = framebuffer(fd, 64, 32, kDrmFormatXrgb8888, 0);
    DrmCrtc crtc;
    kms.get_crtc(fd, 10, &crtc);
    ASSERT_EQ(kms.set_crtc(fd, 10, fb, 0, 0, {70}, &crtc.mode), 0);
    ASSERT_EQ(kms.page_flip(fd, 10, fb, 0), 0);
    ASSERT_EQ(kms.wait_event(fd, -1), 1);
    std::vector<DrmFlipEvent> events;
    ASSERT_EQ(kms.handle_event(fd, &events), 0);
    // Framebuffer 90 is the one shown when the card was opened, so this set is logged as-opened
    // while the one to 1000 differs.
    ASSERT_EQ(kms.set_crtc(fd, 10, 90, 0, 0, {70}, &crtc.mode), 0);
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        // Keeps only lines starting with these prefixes, since rfind from position 0 matches only
        // at the start.
        if (line.rfind("set crtc", 0) == 0 || line.rfind("handle event", 0) == 0) {
            lines.push_back(line);
        }
    }
    std::remove(path.c_str());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "set crtc 10 fb 1000 64x32@50 conn 70 differs-from-opened",
                         "handle event 1", "set crtc 10 fb 90 64x32@50 conn 70 as-opened"}));
}

TEST_F(VirtualKmsTest, CallsNotKeptInMemoryStillReachTheLogFile) {
    std::string path = ::testing::TempDir() + "kmslog-unkept" + std::to_string(getpid());
    std::remove(path.c_str());
    // Stops the in-memory log, while the log file still gets every call.
    kms.keep_log(false);
    int fd = open_lit(",log=" + path);
    ASSERT_EQ(kms.set_master(fd), 0);
    EXPECT_TRUE(kms.log().empty());
    std::ifstream file(path);
    std::string first, second;
    std::getline(file, first);
    std::getline(file, second);
    std::remove(path.c_str());
    EXPECT_EQ(first, "open /dev/dri/card0");
    EXPECT_EQ(second, "set master");
}

}  // namespace
}  // namespace platform
