// The display put back from a fatal signal's handler: the signal may have come inside the
// allocator, so the path allocates nothing. The emulated card stands for the kernel here, but
// its own calls allocate (its state and log), so they are left out of the count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "allocation_counter.h"
#include "kms/crtc_record.h"
#include "kms/kms_output.h"
#include "kms_fixture_support.h"

namespace {

// Passes every call on to the emulated cards, with their allocations paused.
class UncountedSeam : public platform::DrmSeam {
  public:
    explicit UncountedSeam(platform::DrmSeam& inner) : inner_(inner) {}

    int open_card(const char* path) override {
        return pass([&] { return inner_.open_card(path); });
    }
    int close(int fd) override {
        return pass([&] { return inner_.close(fd); });
    }
    int bus_id(int fd, std::string* out) override {
        return pass([&] { return inner_.bus_id(fd, out); });
    }
    int set_master(int fd) override {
        return pass([&] { return inner_.set_master(fd); });
    }
    int drop_master(int fd) override {
        return pass([&] { return inner_.drop_master(fd); });
    }
    int get_resources(int fd, platform::DrmResources* out) override {
        return pass([&] { return inner_.get_resources(fd, out); });
    }
    int get_connector(int fd, uint32_t id, platform::DrmConnector* out) override {
        return pass([&] { return inner_.get_connector(fd, id, out); });
    }
    int get_encoder(int fd, uint32_t id, platform::DrmEncoder* out) override {
        return pass([&] { return inner_.get_encoder(fd, id, out); });
    }
    int get_crtc(int fd, uint32_t id, platform::DrmCrtc* out) override {
        return pass([&] { return inner_.get_crtc(fd, id, out); });
    }
    using DrmSeam::set_crtc;
    int set_crtc(int fd, uint32_t crtc_id, uint32_t buffer_id, uint32_t x, uint32_t y,
                 const uint32_t* connectors, size_t count, const platform::DrmMode* mode) override {
        return pass(
            [&] { return inner_.set_crtc(fd, crtc_id, buffer_id, x, y, connectors, count, mode); });
    }
    int create_dumb(int fd, uint32_t width, uint32_t height, uint32_t bpp,
                    platform::DrmDumbBuffer* out) override {
        return pass([&] { return inner_.create_dumb(fd, width, height, bpp, out); });
    }
    void* map_dumb(int fd, uint32_t handle, uint64_t size) override {
        AllocationPause pause;
        return inner_.map_dumb(fd, handle, size);
    }
    int unmap_dumb(void* addr, uint64_t size) override {
        return pass([&] { return inner_.unmap_dumb(addr, size); });
    }
    int destroy_dumb(int fd, uint32_t handle) override {
        return pass([&] { return inner_.destroy_dumb(fd, handle); });
    }
    int add_framebuffer(int fd, uint32_t width, uint32_t height, uint32_t format, uint32_t handle,
                        uint32_t pitch, uint32_t* buffer_id) override {
        return pass([&] {
            return inner_.add_framebuffer(fd, width, height, format, handle, pitch, buffer_id);
        });
    }
    int remove_framebuffer(int fd, uint32_t buffer_id) override {
        return pass([&] { return inner_.remove_framebuffer(fd, buffer_id); });
    }
    int page_flip(int fd, uint32_t crtc_id, uint32_t buffer_id, uint64_t user_data) override {
        return pass([&] { return inner_.page_flip(fd, crtc_id, buffer_id, user_data); });
    }
    int wait_event(int fd, int timeout_ms) override {
        return pass([&] { return inner_.wait_event(fd, timeout_ms); });
    }
    int handle_event(int fd, std::vector<platform::DrmFlipEvent>* out) override {
        return pass([&] { return inner_.handle_event(fd, out); });
    }

  private:
    template <typename Call>
    static int pass(Call call) {
        AllocationPause pause;
        return call();
    }

    platform::DrmSeam& inner_;
};

// CRTC 11 lit at 64x32@50 on the console's framebuffer 91; the output sets 32x16 at open.
const char kCard[] = "conn=DP-1:disconnected,conn=HDMI-A-1:64x32@50!+32x16@60";

TEST_F(KmsTest, PutBackForAFatalSignalAllocatesNothing) {
    add_card(kCard);
    UncountedSeam seam(cards);
    platform::set_drm_seam(&seam);
    kms::KmsSettings settings;
    std::string error;
    ASSERT_EQ(kms::parse_mode_setting("32x16", &settings, &error), 0) << error;
    kms::KmsOutput output;
    ASSERT_EQ(output.open(settings, &error), kms::KmsStatus::ok) << error;
    kms::DrawTarget target;
    ASSERT_EQ(output.begin_frame(&target, &error), 0) << error;
    ASSERT_EQ(output.end_frame(&error), 0) << error;  // a flip pending, as in the middle of play

    cards.clear_log();
    int put_back = -1;
    size_t allocations = 0;
    {
        AllocationWatch watch;
        put_back = output.put_back_now();
        allocations = watch.count();
    }
    EXPECT_EQ(put_back, 0);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(cards.log(),
              (std::vector<std::string>{"set crtc 11 fb 91 64x32@50 conn 71", "drop master"}));
    EXPECT_EQ(cards.crtc(11)->state.buffer_id, 91u);
    // Given back once: a second signal finds nothing left to do.
    cards.clear_log();
    EXPECT_EQ(output.put_back_now(), 0);
    EXPECT_TRUE(cards.log().empty());
    platform::set_drm_seam(&cards);
}

// The kernel's calls on that path are plain ioctls: on a descriptor that is no card they fail
// with the kernel's error, having allocated nothing on the way.
TEST(KernelPutBack, AllocatesNothing) {
    platform::set_drm_seam(nullptr);
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    kms::CrtcRecord record;
    record.crtc_id = 1;
    record.connector_id = 2;
    record.buffer_id = 3;
    record.mode_valid = 1;
    record.mode.hdisplay = 64;
    record.mode.vdisplay = 32;
    for (int mode_valid : {1, 0}) {
        record.mode_valid = mode_valid;
        int put_back = 0, put_back_errno = 0, dropped = 0;
        size_t allocations = 0;
        {
            AllocationWatch watch;
            errno = 0;
            put_back = kms::put_back_crtc(fd, record);
            put_back_errno = errno;
            dropped = platform::drm_seam().drop_master(fd);
            allocations = watch.count();
        }
        EXPECT_EQ(put_back, -1) << mode_valid;
        // The kernel turns the ioctl down; a user-mode emulator that does not know it says ENOSYS.
        EXPECT_TRUE(put_back_errno == ENOTTY || put_back_errno == ENOSYS) << put_back_errno;
        EXPECT_EQ(dropped, -1) << mode_valid;
        EXPECT_EQ(allocations, 0u) << mode_valid;
    }
    ::close(fd);
}

}  // namespace
