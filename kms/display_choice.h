// On an open card: the connector, the CRTC that drives it and the mode to show.
#pragma once

#include <string>

#include "kms/kms_settings.h"
#include "kms/kms_status.h"
#include "platform/drm_seam.h"

namespace kms {

struct DisplayChoice {
    platform::DrmConnector connector;
    platform::DrmCrtc crtc;  // as found: what close puts back
    platform::DrmMode mode;  // to show
    bool set_mode = false;   // the CRTC must be set: it is off or shows another mode
};

// ok with *choice filled; otherwise a status and a one-line reason listing what there is.
KmsStatus choose_display(int fd, const KmsSettings& settings, DisplayChoice* choice,
                         std::string* error);

// "1920x1080@60"
std::string mode_text(const platform::DrmMode& mode);

}  // namespace kms
