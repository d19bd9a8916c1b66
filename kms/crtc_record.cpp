/*
 * Makes, replays and restores a saved CRTC state. make_crtc_record copies a found CRTC into plain
 * data; put_back_crtc replays it through a card that already holds master; restore_crtc opens the
 * card itself and takes master around put_back_crtc.
 */
#include "kms/crtc_record.h"

#include <cerrno>
#include <cstring>

#include "kms/master.h"

namespace kms {

CrtcRecord make_crtc_record(const std::string& device, const platform::DrmCrtc& crtc,
                            uint32_t connector_id) {
    CrtcRecord record;
    // Copies at most 63 bytes, so the zeroed last byte keeps the path terminated and a longer path
    // is cut short.
    std::strncpy(record.device, device.c_str(), sizeof record.device - 1);
    record.crtc_id = crtc.id;
    record.connector_id = connector_id;
    record.buffer_id = crtc.buffer_id;
    record.x = crtc.x;
    record.y = crtc.y;
    record.mode_valid = crtc.mode_valid ? 1 : 0;
    record.mode = crtc.mode;
    return record;
}

int put_back_crtc(int fd, const CrtcRecord& record) {
    platform::DrmSeam& drm = platform::drm_seam();
    // A CRTC that was off is turned off again, with no framebuffer, connector or mode.
    if (!record.mode_valid) return drm.set_crtc(fd, record.crtc_id, 0, 0, 0, nullptr, 0, nullptr);
    return drm.set_crtc(fd, record.crtc_id, record.buffer_id, record.x, record.y,
                        &record.connector_id, 1, &record.mode);
}

KmsStatus restore_crtc(const CrtcRecord& record, std::string* error) {
    platform::DrmSeam& drm = platform::drm_seam();
    char device[sizeof record.device + 1] = {};
    std::memcpy(device, record.device, sizeof record.device);  // terminated even if the file lies
    int fd = drm.open_card(device);
    if (fd < 0) {
        *error = std::string("cannot open DRM card ") + device + ": " + std::strerror(errno);
        return KmsStatus::failed;
    }
    KmsStatus status = take_master(fd, device, error);
    if (status == KmsStatus::ok) {
        if (put_back_crtc(fd, record) != 0) {
            *error = std::string("cannot put the display of ") + device +
                     " back: " + std::strerror(errno);
            status = KmsStatus::failed;
        }
        // Master is dropped only when it was taken, and the card is closed on every path once it
        // has opened.
        drm.drop_master(fd);
    }
    drm.close(fd);
    return status;
}

}  // namespace kms
