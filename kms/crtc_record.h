// The state of a CRTC as the output found it, kept so that it can be put back: by close, and by
// a later process (--restore) from a copy the caller stores.
#pragma once

#include <cstdint>
#include <string>

#include "kms/kms_status.h"
#include "platform/drm_seam.h"

namespace kms {

// Plain data: the caller may write it to a file as it is and read it back in another process.
struct CrtcRecord {
    char device[64] = {};  // card path, terminated
    uint32_t crtc_id = 0;
    uint32_t connector_id = 0;
    uint32_t buffer_id = 0;  // framebuffer shown (the console's, as a rule)
    uint32_t x = 0, y = 0;
    int32_t mode_valid = 0;  // 0: the CRTC was off
    platform::DrmMode mode;
};

// Fills a record of `crtc` driving `connector_id` on the card at `device`.
CrtcRecord make_crtc_record(const std::string& device, const platform::DrmCrtc& crtc,
                            uint32_t connector_id);

// Puts the CRTC back as the record says, through the open card `fd` (which must hold DRM master).
// 0, or -1 with errno. Allocates nothing, so that a fatal signal's handler may call it.
int put_back_crtc(int fd, const CrtcRecord& record);

// Opens the record's card, takes DRM master, puts the CRTC back, gives master up and closes.
// ok, or a status (busy: another program holds master) with a one-line reason.
KmsStatus restore_crtc(const CrtcRecord& record, std::string* error);

}  // namespace kms
