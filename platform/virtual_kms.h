// Emulated DRM/KMS cards behind the DRM seam, for --virtual-kms and for tests.
//
// Cards are /dev/dri/card0, card1, ... in the order they are added. Card N's objects have ids
// apart by kind: CRTC i is 100N+10+i, encoder i 100N+40+i, connector i 100N+70+i (one encoder
// and one CRTC per connector, every encoder able to drive every CRTC). A lit mode starts with
// its CRTC scanning out a console framebuffer (id 100N+90+i) that holds a test pattern.
// Framebuffers added later count up from 1000, dumb buffer handles from 1.
//
// DRM master: a card open by this process and not `held` by another program makes set_master
// succeed; set_crtc and page_flip need it (EACCES without). Closing the descriptor that holds
// it drops it.
//
// A page flip is shown at the first vertical blank after it is asked for, on the card's clock
// (the virtual framebuffers' clock), at the refresh the mode's timings give; its event is then
// ready to read. A second flip while one is pending is refused (EBUSY), as by the kernel.
// wait_event with no flip pending and no limit returns 0 at once rather than block forever.
//
// Every call through the seam is logged in order, one readable string each:
//   "open /dev/dri/card0"  "close"  "bus id"  "set master"  "drop master"
//   "get resources"  "get connector <id>"  "get encoder <id>"  "get crtc <id>"
//   "set crtc <id> fb <fb> <W>x<H>@<R> conn <id>"  "set crtc <id> off"
//   "create dumb <W>x<H>x<bpp>"  "map dumb <handle>"  "unmap dumb"  "destroy dumb <handle>"
//   "add fb <W>x<H> <XR24|RG16> dumb <handle>"  "remove fb <id>"
//   "page flip <crtc> fb <fb>"  "wait event"  "handle event"
// A call that fails has " failed" appended.
//
// A card added with log=PATH also appends its calls to PATH, one line each, as they happen; a
// successful set crtc carries "as-opened" when the CRTC is again as it was when the card was
// first opened (framebuffer, position and mode) and "differs-from-opened" otherwise, and a handle
// event carries the number of flips it delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/drm_seam.h"
#include "platform/virtual_call_log.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_kms_description.h"

namespace platform {

struct VirtualKmsBuffer {
    uint32_t width = 0, height = 0, bpp = 0, pitch = 0;
    std::vector<uint8_t> memory;
};

struct VirtualKmsFramebuffer {
    uint32_t width = 0, height = 0, format = 0, pitch = 0;
    // Kept while a framebuffer or a mapping uses it, as the kernel keeps a destroyed dumb buffer.
    std::shared_ptr<VirtualKmsBuffer> buffer;
};

struct VirtualKmsCrtc {
    DrmCrtc state;                     // what get_crtc reports
    std::vector<uint32_t> connectors;  // driven by it
    // A flip asked for and not yet shown (buffer 0: none), and one shown whose event is unread.
    uint32_t pending_buffer = 0;
    uint64_t pending_due_us = 0;
    uint64_t pending_user_data = 0;
    int pending_fd = -1;
    std::vector<std::pair<int, DrmFlipEvent>> ready;  // descriptor, event
};

struct VirtualKmsCard {
    VirtualKmsSpec spec;
    std::vector<DrmConnector> connectors;
    std::vector<DrmEncoder> encoders;
    std::vector<VirtualKmsCrtc> crtcs;
    std::map<uint32_t, std::shared_ptr<VirtualKmsBuffer>> buffers;  // by handle
    std::map<uint32_t, VirtualKmsFramebuffer> framebuffers;         // by id
    uint32_t next_handle = 1;
    uint32_t next_framebuffer = 1000;
    int master_fd = -1;
    bool opened = false;
    std::vector<DrmCrtc> opened_crtcs;  // as at the first open
    std::unique_ptr<CallLogFile> log_file;
};

class VirtualKms : public DrmSeam {
  public:
    VirtualKms();
    ~VirtualKms() override;

    // Adds /dev/dri/cardN for SPEC; returns N, or -1 with a one-line reason in *error.
    int add(const char* spec, std::string* error = nullptr);
    int count() const { return static_cast<int>(cards_.size()); }
    VirtualKmsCard& card(int index) { return *cards_.at(static_cast<size_t>(index)); }
    // CRTC `id` of any card; null when none has it.
    VirtualKmsCrtc* crtc(uint32_t id);

    // The calls made so far, oldest first (see the list above).
    const std::vector<std::string>& log() const { return log_; }
    void clear_log() { log_.clear(); }
    // Whether log() keeps the calls (it does unless told): a process that plays for hours and
    // never reads them would grow by every frame's calls. A log=PATH file gets them regardless.
    void keep_log(bool keep) {
        keep_log_ = keep;
        if (!keep) log_.clear();
    }

    // Faults, on every card: CALL fails with err after the first `after` that succeed; each stays
    // until clear_faults() (which also drops those SPEC gave).
    void fail(KmsCall call, int err = 0, int after = 0);  // err 0: the call's usual error
    void clear_faults();

    void set_clock(std::function<uint64_t()> now_us, std::function<void(uint64_t)> sleep_until_us) {
        clock_.set(std::move(now_us), std::move(sleep_until_us));
    }
    // Called after every call is logged, with its log entry.
    void set_call_observer(std::function<void(const std::string&)> observer) {
        observer_ = std::move(observer);
    }

    // What the CRTC last set or flipped shows, as 8-bit RGB PNG. 0, or -1 with *error. With
    // `pending_too`, a flip asked for counts as shown: the latest frame handed to the display.
    int write_snapshot(const char* path, std::string* error = nullptr, bool pending_too = false);
    // That picture as packed RGB, 3 bytes a pixel. 0, or -1 with *error.
    int shown_rgb(std::vector<uint8_t>* rgb, unsigned* width, unsigned* height,
                  std::string* error = nullptr, bool pending_too = false);

    // DrmSeam.
    int open_card(const char* path) override;
    int close(int fd) override;
    int bus_id(int fd, std::string* out) override;
    int set_master(int fd) override;
    int drop_master(int fd) override;
    int get_resources(int fd, DrmResources* out) override;
    int get_connector(int fd, uint32_t id, DrmConnector* out) override;
    int get_encoder(int fd, uint32_t id, DrmEncoder* out) override;
    int get_crtc(int fd, uint32_t id, DrmCrtc* out) override;
    using DrmSeam::set_crtc;
    int set_crtc(int fd, uint32_t crtc_id, uint32_t buffer_id, uint32_t x, uint32_t y,
                 const uint32_t* connector_ids, size_t count, const DrmMode* mode) override;
    int create_dumb(int fd, uint32_t width, uint32_t height, uint32_t bpp,
                    DrmDumbBuffer* out) override;
    void* map_dumb(int fd, uint32_t handle, uint64_t size) override;
    int unmap_dumb(void* addr, uint64_t size) override;
    int destroy_dumb(int fd, uint32_t handle) override;
    int add_framebuffer(int fd, uint32_t width, uint32_t height, uint32_t format, uint32_t handle,
                        uint32_t pitch, uint32_t* buffer_id) override;
    int remove_framebuffer(int fd, uint32_t buffer_id) override;
    int page_flip(int fd, uint32_t crtc_id, uint32_t buffer_id, uint64_t user_data) override;
    int wait_event(int fd, int timeout_ms) override;
    int handle_event(int fd, std::vector<DrmFlipEvent>* out) override;

  private:
    struct Fault {
        int err;
        int after;
    };

    // Logs the call (to the file of `card`, or of every card when -1, with `detail` on success);
    // returns -1 with errno on err != 0.
    int record(const std::string& call, int err, int card = -1, const std::string& detail = "");
    int card_of_fd(int fd) const;  // -1 when not open
    int fault_for(KmsCall call);
    // The card of fd and the fault for the call; *err is EBADF, the fault's error or 0.
    VirtualKmsCard* begin(int fd, KmsCall call, int* err);
    // Shows every flip whose vertical blank has come.
    void settle();
    void set_lit(VirtualKmsCard& card, size_t index, const DrmMode& mode);

    std::vector<std::unique_ptr<VirtualKmsCard>> cards_;
    std::map<int, int> open_fds_;  // descriptor -> card index
    int next_fd_ = 2000;
    std::map<void*, std::pair<uint64_t, std::shared_ptr<VirtualKmsBuffer>>> mappings_;
    uint32_t last_shown_crtc_ = 0;
    std::vector<std::string> log_;
    bool keep_log_ = true;
    std::map<KmsCall, Fault> faults_;
    VirtualClock clock_;
    std::function<void(const std::string&)> observer_;
};

// The mode a virtual connector offers for WxH@R: blanking like the virtual framebuffers', the
// pixel clock chosen for R.
DrmMode make_virtual_kms_mode(unsigned width, unsigned height, unsigned refresh);

}  // namespace platform
