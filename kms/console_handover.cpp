/*
 * Wraps the console takeover helpers for the KMS output, taking the console only when it sits on a
 * DRM driver's framebuffer emulation.
 */
#include "kms/console_handover.h"

#include "console/console_ownership.h"
#include "console/console_takeover.h"

namespace kms {

bool take_console(int setting) {
    track_fbcon();
    if (fbcon_fbindex < 0 || !fbdev_is_drm_kms_emulation(fbcon_fbindex)) return false;
    return take_console_if_needed(fbcon_fbindex, setting);
}

void release_console() { release_fbcon(); }

int console_taken() { return fbcon_lockout; }

}  // namespace kms
