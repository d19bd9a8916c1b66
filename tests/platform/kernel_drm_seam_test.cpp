// The kernel's DRM seam where no card is needed: every failure comes back as -1 with the errno
// the kernel gave, never as success or with errno unset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/drm_seam.h"

namespace platform {
namespace {

TEST(KernelDrmSeam, IsInForceUnlessReplaced) { EXPECT_EQ(&drm_seam(), &kernel_drm_seam()); }

TEST(KernelDrmSeam, FailsOnWhatIsNotACard) {
    DrmSeam& kernel = kernel_drm_seam();
    EXPECT_EQ(kernel.open_card("/nonexistent/card0"), -1);
    EXPECT_EQ(errno, ENOENT);
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DrmResources resources;
    DrmConnector connector;
    DrmCrtc crtc;
    DrmDumbBuffer dumb;
    uint32_t id = 0;
    std::vector<DrmFlipEvent> events;
    const struct {
        const char* call;
        std::function<int()> run;
    } calls[] = {
        {"set master", [&] { return kernel.set_master(fd); }},
        {"get resources", [&] { return kernel.get_resources(fd, &resources); }},
        {"get connector", [&] { return kernel.get_connector(fd, 1, &connector); }},
        {"get crtc", [&] { return kernel.get_crtc(fd, 1, &crtc); }},
        {"set crtc", [&] { return kernel.set_crtc(fd, 1, 0, 0, 0, {}, nullptr); }},
        {"create dumb", [&] { return kernel.create_dumb(fd, 64, 32, 32, &dumb); }},
        {"add fb",
         [&] { return kernel.add_framebuffer(fd, 64, 32, kDrmFormatXrgb8888, 1, 256, &id); }},
        {"page flip", [&] { return kernel.page_flip(fd, 1, 1, 0); }},
    };
    for (const auto& c : calls) {
        errno = 0;
        EXPECT_EQ(c.run(), -1) << c.call;
        EXPECT_NE(errno, 0) << c.call;
    }
    EXPECT_EQ(kernel.map_dumb(fd, 1, 4096), nullptr);
    std::string bus;
    EXPECT_EQ(kernel.bus_id(fd, &bus), -1);
    ::close(fd);
}

TEST(DrmMode, PeriodAndRefreshFromTheTimings) {
    DrmMode mode;
    mode.clock = 148500;  // 1920x1080@60 as CEA gives it
    mode.htotal = 2200;
    mode.vtotal = 1125;
    mode.vrefresh = 60;
    EXPECT_EQ(drm_mode_period_ps(mode), 16666666666u);
    EXPECT_EQ(drm_mode_refresh_mhz(mode), 60000u);
    mode.clock = 0;  // no timings: no period, the rounded rate
    EXPECT_EQ(drm_mode_period_ps(mode), 0u);
    EXPECT_EQ(drm_mode_refresh_mhz(mode), 60000u);
}

}  // namespace
}  // namespace platform
