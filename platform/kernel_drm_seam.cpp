// The kernel behind the DRM seam: the only place that calls libdrm.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/drm_seam.h"

namespace platform {
namespace {

// from_kernel and to_kernel copy raw bytes, so the two types must have the same size. This assert
// checks only the size, not the field order.
static_assert(sizeof(DrmMode) == sizeof(drmModeModeInfo), "DrmMode mirrors the kernel's mode");

// libdrm reports failures as -1 or -errno, with errno set by the ioctl either way; a failure
// before any ioctl (an allocation) may leave errno unset.
int result(int ret) {
    // For example, ret -13 with errno still 0 sets errno to 13, and ret -1 with errno 0 sets EIO.
    // Callers clear errno before each libdrm call, so a stale value is never taken for this
    // failure.
    if (ret >= 0) return 0;
    if (errno == 0) errno = ret < -1 ? -ret : EIO;
    return -1;
}

DrmMode from_kernel(const drmModeModeInfo& info) {
    DrmMode mode;
    std::memcpy(static_cast<void*>(&mode), &info, sizeof mode);
    return mode;
}

drmModeModeInfo to_kernel(const DrmMode& mode) {
    drmModeModeInfo info;
    std::memcpy(&info, &mode, sizeof info);
    return info;
}

// drmHandleEvent hands completed flips to a plain function: they go to the list being filled.
std::vector<DrmFlipEvent>* collecting = nullptr;

// data is the user_data pointer given to drmModePageFlip in page_flip. The time is in
// microseconds: sec 2 and usec 500 give 2000500. Flips delivered outside handle_event are dropped.
void on_page_flip(int /*fd*/, unsigned sequence, unsigned sec, unsigned usec, void* data) {
    if (!collecting) return;
    collecting->push_back(
        {reinterpret_cast<uintptr_t>(data), sequence, uint64_t{sec} * 1000000u + usec});
}

class KernelDrmSeam : public DrmSeam {
  public:
    int open_card(const char* path) override { return ::open(path, O_RDWR | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }

    int bus_id(int fd, std::string* out) override {
        drmDevicePtr device = nullptr;
        errno = 0;
        // On failure no device was allocated, so nothing needs freeing.
        if (result(drmGetDevice2(fd, 0, &device)) != 0) return -1;
        int ret = 0;
        if (device->bustype == DRM_BUS_PCI && device->businfo.pci) {
            const drmPciBusInfo& pci = *device->businfo.pci;
            char text[32];
            // Produces text like "pci:0000:01:00.0". The 32-byte buffer is enough for these field
            // widths.
            std::snprintf(text, sizeof text, "pci:%04x:%02x:%02x.%u", pci.domain, pci.bus, pci.dev,
                          pci.func);
            *out = text;
        } else {
            // A device that is not PCI has no such id. It still reaches drmFreeDevice below.
            errno = ENODEV;
            ret = -1;
        }
        drmFreeDevice(&device);
        return ret;
    }
    int set_master(int fd) override {
        errno = 0;
        return result(drmSetMaster(fd));
    }
    int drop_master(int fd) override {
        errno = 0;
        return result(drmDropMaster(fd));
    }

    int get_resources(int fd, DrmResources* out) override {
        errno = 0;
        drmModeResPtr res = drmModeGetResources(fd);
        if (!res) return result(-1);
        // The id arrays are copied out before drmModeFreeResources releases them.
        out->crtcs.assign(res->crtcs, res->crtcs + res->count_crtcs);
        out->connectors.assign(res->connectors, res->connectors + res->count_connectors);
        out->encoders.assign(res->encoders, res->encoders + res->count_encoders);
        drmModeFreeResources(res);
        return 0;
    }
    int get_connector(int fd, uint32_t id, DrmConnector* out) override {
        errno = 0;
        drmModeConnectorPtr conn = drmModeGetConnector(fd, id);
        if (!conn) return result(-1);
        const char* type = drmModeGetConnectorTypeName(conn->connector_type);
        out->id = conn->connector_id;
        // A type without a name becomes "Unknown", so type id 2 of such a type is named
        // "Unknown-2".
        out->name =
            std::string(type ? type : "Unknown") + "-" + std::to_string(conn->connector_type_id);
        // Any connection state other than connected or disconnected maps to unknown.
        out->connection = conn->connection == DRM_MODE_CONNECTED      ? DrmConnection::connected
                          : conn->connection == DRM_MODE_DISCONNECTED ? DrmConnection::disconnected
                                                                      : DrmConnection::unknown;
        // Cleared because out may be reused, and modes are appended.
        out->modes.clear();
        for (int i = 0; i < conn->count_modes; ++i)
            out->modes.push_back(from_kernel(conn->modes[i]));
        out->encoder_id = conn->encoder_id;
        out->encoders.assign(conn->encoders, conn->encoders + conn->count_encoders);
        drmModeFreeConnector(conn);
        return 0;
    }
    int get_encoder(int fd, uint32_t id, DrmEncoder* out) override {
        errno = 0;
        drmModeEncoderPtr enc = drmModeGetEncoder(fd, id);
        if (!enc) return result(-1);
        *out = {enc->encoder_id, enc->crtc_id, enc->possible_crtcs};
        drmModeFreeEncoder(enc);
        return 0;
    }
    int get_crtc(int fd, uint32_t id, DrmCrtc* out) override {
        errno = 0;
        drmModeCrtcPtr crtc = drmModeGetCrtc(fd, id);
        if (!crtc) return result(-1);
        out->id = crtc->crtc_id;
        out->buffer_id = crtc->buffer_id;
        out->x = crtc->x;
        out->y = crtc->y;
        out->mode_valid = crtc->mode_valid != 0;
        // When the CRTC has no valid mode, a default DrmMode is returned instead of whatever bytes
        // the kernel left.
        out->mode = crtc->mode_valid ? from_kernel(crtc->mode) : DrmMode{};
        drmModeFreeCrtc(crtc);
        return 0;
    }
    using DrmSeam::set_crtc;
    int set_crtc(int fd, uint32_t crtc_id, uint32_t buffer_id, uint32_t x, uint32_t y,
                 const uint32_t* connectors, size_t count, const DrmMode* mode) override {
        // Zeroed so that a null mode passes a null pointer rather than uninitialized bytes.
        drmModeModeInfo info{};
        if (mode) info = to_kernel(*mode);
        // libdrm only reads the ids (the ioctl takes their address), though its prototype is not
        // const.
        uint32_t* ids = count ? const_cast<uint32_t*>(connectors) : nullptr;
        errno = 0;
        return result(drmModeSetCrtc(fd, crtc_id, buffer_id, x, y, ids, static_cast<int>(count),
                                     mode ? &info : nullptr));
    }

    int create_dumb(int fd, uint32_t width, uint32_t height, uint32_t bpp,
                    DrmDumbBuffer* out) override {
        errno = 0;
        // Flags are 0. The kernel fills the handle, the pitch and the total size.
        return result(drmModeCreateDumbBuffer(fd, width, height, bpp, 0, &out->handle, &out->pitch,
                                              &out->size));
    }
    void* map_dumb(int fd, uint32_t handle, uint64_t size) override {
        uint64_t offset = 0;
        errno = 0;
        // The map ioctl only yields an offset into the device's address space. The mmap on the
        // same fd does the actual mapping, and a failure in either step returns null.
        if (result(drmModeMapDumbBuffer(fd, handle, &offset)) != 0) return nullptr;
        void* addr = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                            static_cast<off_t>(offset));
        return addr == MAP_FAILED ? nullptr : addr;
    }
    int unmap_dumb(void* addr, uint64_t size) override { return ::munmap(addr, size); }
    int destroy_dumb(int fd, uint32_t handle) override {
        errno = 0;
        return result(drmModeDestroyDumbBuffer(fd, handle));
    }
    int add_framebuffer(int fd, uint32_t width, uint32_t height, uint32_t format, uint32_t handle,
                        uint32_t pitch, uint32_t* buffer_id) override {
        // A single-plane format: only slot 0 carries the buffer, and the other planes stay zero.
        const uint32_t handles[4] = {handle, 0, 0, 0};
        const uint32_t pitches[4] = {pitch, 0, 0, 0};
        const uint32_t offsets[4] = {0, 0, 0, 0};
        errno = 0;
        return result(
            drmModeAddFB2(fd, width, height, format, handles, pitches, offsets, buffer_id, 0));
    }
    int remove_framebuffer(int fd, uint32_t buffer_id) override {
        errno = 0;
        return result(drmModeRmFB(fd, buffer_id));
    }

    int page_flip(int fd, uint32_t crtc_id, uint32_t buffer_id, uint64_t user_data) override {
        errno = 0;
        // DRM_MODE_PAGE_FLIP_EVENT asks for a completion event. user_data travels as the pointer
        // and comes back as the first field of a DrmFlipEvent.
        return result(drmModePageFlip(fd, crtc_id, buffer_id, DRM_MODE_PAGE_FLIP_EVENT,
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(user_data))));
    }
    int wait_event(int fd, int timeout_ms) override {
        pollfd entry{fd, POLLIN, 0};
        // Returns 1 when the fd is readable, 0 on timeout, and -1 with poll's errno.
        int ready = ::poll(&entry, 1, timeout_ms);
        if (ready < 0) return -1;
        return ready > 0 ? 1 : 0;
    }
    int handle_event(int fd, std::vector<DrmFlipEvent>* out) override {
        drmEventContext context{};
        // Version 2 is the context layout that has the page_flip_handler field.
        context.version = 2;
        context.page_flip_handler = on_page_flip;
        // The callback sees out only for the length of this call. Clearing it afterwards makes
        // later callbacks drop their events instead of writing to a vector that may be gone.
        collecting = out;
        errno = 0;
        int ret = result(drmHandleEvent(fd, &context));
        collecting = nullptr;
        return ret;
    }
};

}  // namespace

DrmSeam& kernel_drm_seam() {
    // One instance, built on first use and shared by every caller.
    static KernelDrmSeam kernel;
    return kernel;
}

}  // namespace platform
