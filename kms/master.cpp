#include "kms/master.h"

#include <cerrno>
#include <cstring>

#include "platform/drm_seam.h"

namespace kms {

KmsStatus take_master(int fd, const std::string& device, std::string* error) {
    if (platform::drm_seam().set_master(fd) == 0) return KmsStatus::ok;
    const int err = errno;
    // EBUSY: another program holds it. EACCES: this process may not take it, which for a
    // service is the same situation (a compositor or another output got there first).
    if (err == EBUSY || err == EACCES) {
        *error =
            "DRM master of " + device + " is held by another program (" + std::strerror(err) + ")";
        return KmsStatus::busy;
    }
    *error = "cannot become DRM master of " + device + ": " + std::strerror(err);
    return KmsStatus::failed;
}

}  // namespace kms
