// A KMS display to draw frames on, tear-free: each frame goes into a dumb buffer not on screen
// and is shown with a page flip at the next vertical blank, never two flips pending. A device
// whose page flip fails is said so once, then the CRTC is set to each frame instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kms/crtc_record.h"
#include "kms/display_choice.h"
#include "kms/kms_settings.h"
#include "kms/kms_status.h"

namespace kms {

// Where to draw a frame: `height` rows of `pitch` bytes from `pixels`, `width` pixels each.
struct DrawTarget {
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    uint32_t width = 0, height = 0;
    PixelFormat format = PixelFormat::xrgb8888;
};

class KmsOutput {
  public:
    KmsOutput() = default;
    ~KmsOutput() { close(); }
    KmsOutput(const KmsOutput&) = delete;
    KmsOutput& operator=(const KmsOutput&) = delete;

    // Chooses card, connector and mode, takes DRM master, saves the CRTC and makes the buffers.
    // ok, or a status (busy: another program holds master) with a one-line reason; a failed
    // open leaves nothing taken.
    KmsStatus open(const KmsSettings& settings, std::string* error);
    bool is_open() const { return fd_ >= 0; }

    // A buffer not on screen for the next frame; waits for the pending flip when every other
    // buffer is on screen or about to be. 0, or -1 with *error.
    int begin_frame(DrawTarget* target, std::string* error);
    // Shows the frame begun last: a page flip, after the pending one's event. 0, or -1.
    int end_frame(std::string* error);
    // Puts the CRTC back as found and frees everything. Safe in any state.
    void close();
    // For a fatal signal's handler: puts the CRTC back as found, if a frame was shown, and drops
    // master; frees nothing (the kernel does at exit) and allocates nothing (the signal may have
    // come inside the allocator), using only what open prepared. 0 when nothing is left to put
    // back.
    int put_back_now();

    // The buffers' shape on the open display (pixels null): what every begin_frame hands out.
    DrawTarget layout() const;
    // The CRTC as found at open, for the caller to keep for a later restore.
    const CrtcRecord& saved() const { return saved_; }
    uint64_t frames_shown() const { return frames_shown_; }
    // Frames begun while a flip was still pending: the display ran behind the source.
    uint64_t frames_while_pending() const { return frames_while_pending_; }
    bool flipping() const { return flipping_; }
    // One line for the status report: "/dev/dri/card0 HDMI-A-1 1920x1080@60 xrgb8888, 2
    // buffers, page flip".
    std::string status_text() const;

  private:
    struct Buffer {
        platform::DrmDumbBuffer dumb;
        uint8_t* pixels = nullptr;
        uint32_t framebuffer = 0;
    };

    KmsStatus make_buffers(std::string* error);
    void free_buffers();
    // Reads the events there are (waiting up to timeout_ms); a completed flip puts its buffer on
    // screen. -1 when the wait or the read failed.
    int take_events(int timeout_ms);
    // Waits for the pending flip's event, bounded: a device whose events stop coming is given up
    // on flips.
    void finish_pending_flip();
    void stop_flipping(const char* why);
    int set_crtc_to(int buffer);

    int fd_ = -1;
    std::string device_;
    KmsSettings settings_;
    DisplayChoice display_;
    CrtcRecord saved_;
    bool master_ = false;
    bool touched_ = false;  // the CRTC was set or flipped: close puts it back
    std::vector<Buffer> buffers_;
    int shown_ = -1;    // buffer on screen, -1: what was there before
    int pending_ = -1;  // buffer a flip is pending for
    int drawing_ = -1;  // buffer handed out by begin_frame
    bool flipping_ = true;
    uint64_t frames_shown_ = 0;
    uint64_t frames_while_pending_ = 0;
    std::vector<platform::DrmFlipEvent> events_;  // take_events' list, reused
};

}  // namespace kms
