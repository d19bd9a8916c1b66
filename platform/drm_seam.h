// The seam between this program and the kernel's DRM/KMS devices: exactly the calls a KMS output
// makes, in plain types, so that only platform/ sees libdrm. Production uses the kernel; tests and
// --virtual-kms use emulated cards (platform/virtual_kms.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A display mode with its full timings, as the kernel reports and takes it. Plain data: the saved
// CRTC state holds one and may be written to a file as it is.
struct DrmMode {
    uint32_t clock = 0;  // pixel clock, kHz
    uint16_t hdisplay = 0, hsync_start = 0, hsync_end = 0, htotal = 0, hskew = 0;
    uint16_t vdisplay = 0, vsync_start = 0, vsync_end = 0, vtotal = 0, vscan = 0;
    uint32_t vrefresh = 0;  // Hz, rounded
    uint32_t flags = 0;
    uint32_t type = 0;  // kDrmModePreferred among others
    char name[32] = {};
};

constexpr uint32_t kDrmModePreferred = 1u << 3;  // the kernel's DRM_MODE_TYPE_PREFERRED

// Picoseconds from one vertical blank to the next in this mode; 0 when it has no timings.
uint64_t drm_mode_period_ps(const DrmMode& mode);
// Refresh in millihertz from the timings (vrefresh * 1000 when they give none).
uint32_t drm_mode_refresh_mhz(const DrmMode& mode);

enum class DrmConnection { connected, disconnected, unknown };

struct DrmResources {
    std::vector<uint32_t> crtcs, connectors, encoders;
};

struct DrmConnector {
    uint32_t id = 0;
    std::string name;  // type and index, as the kernel names it: "HDMI-A-1", "Virtual-1"
    DrmConnection connection = DrmConnection::unknown;
    std::vector<DrmMode> modes;
    uint32_t encoder_id = 0;  // the encoder in use, 0 when none
    std::vector<uint32_t> encoders;
};

struct DrmEncoder {
    uint32_t id = 0;
    uint32_t crtc_id = 0;         // the CRTC in use, 0 when none
    uint32_t possible_crtcs = 0;  // bit i: the i-th CRTC of the resources
};

struct DrmCrtc {
    uint32_t id = 0;
    uint32_t buffer_id = 0;  // framebuffer scanned out, 0 when none
    uint32_t x = 0, y = 0;   // position of the shown window in that framebuffer
    bool mode_valid = false;
    DrmMode mode;
};

struct DrmDumbBuffer {
    uint32_t handle = 0;
    uint32_t pitch = 0;  // bytes per row
    uint64_t size = 0;   // bytes
};

// The pixel formats a KMS output draws in (the kernel's fourcc codes).
constexpr uint32_t kDrmFormatXrgb8888 = 0x34325258;  // 'XR24'
constexpr uint32_t kDrmFormatRgb565 = 0x36314752;    // 'RG16'

// A completed page flip: the user data given to page_flip, the vblank count and when (us).
struct DrmFlipEvent {
    uint64_t user_data = 0;
    uint32_t sequence = 0;
    uint64_t time_us = 0;
};

class DrmSeam {
  public:
    virtual ~DrmSeam() = default;

    // Every call returns 0 (a descriptor, a pointer) on success and -1 (null) with errno set.
    virtual int open_card(const char* path) = 0;  // read-write, close-on-exec
    virtual int close(int fd) = 0;
    // The card's bus in the form "pci:DDDD:BB:DD.F"; fails on a card not on PCI.
    virtual int bus_id(int fd, std::string* out) = 0;
    virtual int set_master(int fd) = 0;
    virtual int drop_master(int fd) = 0;

    virtual int get_resources(int fd, DrmResources* out) = 0;
    virtual int get_connector(int fd, uint32_t id, DrmConnector* out) = 0;
    virtual int get_encoder(int fd, uint32_t id, DrmEncoder* out) = 0;
    virtual int get_crtc(int fd, uint32_t id, DrmCrtc* out) = 0;
    // Shows framebuffer `buffer_id` at (x, y) in `mode` on `count` connectors; a null mode (and
    // buffer 0, no connectors) turns the CRTC off. The kernel's, like drop_master, allocates
    // nothing: a fatal signal's handler puts the display back through them.
    virtual int set_crtc(int fd, uint32_t crtc_id, uint32_t buffer_id, uint32_t x, uint32_t y,
                         const uint32_t* connectors, size_t count, const DrmMode* mode) = 0;
    int set_crtc(int fd, uint32_t crtc_id, uint32_t buffer_id, uint32_t x, uint32_t y,
                 const std::vector<uint32_t>& connectors, const DrmMode* mode) {
        return set_crtc(fd, crtc_id, buffer_id, x, y, connectors.data(), connectors.size(), mode);
    }

    virtual int create_dumb(int fd, uint32_t width, uint32_t height, uint32_t bpp,
                            DrmDumbBuffer* out) = 0;
    virtual void* map_dumb(int fd, uint32_t handle, uint64_t size) = 0;  // read-write, shared
    virtual int unmap_dumb(void* addr, uint64_t size) = 0;
    virtual int destroy_dumb(int fd, uint32_t handle) = 0;
    // A framebuffer of one plane in `format` (kDrmFormat*) on a dumb buffer; its id in *buffer_id.
    virtual int add_framebuffer(int fd, uint32_t width, uint32_t height, uint32_t format,
                                uint32_t handle, uint32_t pitch, uint32_t* buffer_id) = 0;
    virtual int remove_framebuffer(int fd, uint32_t buffer_id) = 0;

    // Asks for `buffer_id` to be shown from the next vertical blank, with an event when it is.
    virtual int page_flip(int fd, uint32_t crtc_id, uint32_t buffer_id, uint64_t user_data) = 0;
    // Waits up to timeout_ms (-1: no limit) for an event to read: 1 when one is, 0 on timeout.
    virtual int wait_event(int fd, int timeout_ms) = 0;
    // Reads the events that are there, appending the completed flips to *out.
    virtual int handle_event(int fd, std::vector<DrmFlipEvent>* out) = 0;
};

// The DRM seam in force: the kernel unless another was installed.
DrmSeam& drm_seam();
// Installs a seam (null restores the kernel). The caller keeps ownership.
void set_drm_seam(DrmSeam* replacement);
DrmSeam& kernel_drm_seam();

// --virtual-kms SPEC: adds an emulated /dev/dri/cardN (N counts up from 0) and makes the
// emulation the DRM seam in force. 0 on success; -1 with a one-line reason in *error.
int add_virtual_kms(const char* spec, std::string* error);
// Writes what the most recently set CRTC of the emulated cards shows as an 8-bit RGB PNG, its
// pending flip counted as done: the latest frame handed to the display.
int write_virtual_kms_snapshot(const char* path);
// Whether the DRM seam in force is the emulation (--virtual-kms was given).
bool virtual_kms_in_use();

}  // namespace platform
