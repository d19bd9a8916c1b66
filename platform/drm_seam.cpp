/*
 * Picks the DRM seam in force and derives a mode's frame period and refresh rate from its pixel
 * clock and totals.
 */
#include "platform/drm_seam.h"

namespace platform {
namespace {
DrmSeam* installed = nullptr;
}

DrmSeam& drm_seam() { return installed ? *installed : kernel_drm_seam(); }

void set_drm_seam(DrmSeam* replacement) { installed = replacement; }

uint64_t drm_mode_period_ps(const DrmMode& mode) {
    if (mode.clock == 0) return 0;
    return uint64_t{mode.htotal} * mode.vtotal * 1000000000u / mode.clock;
}

uint32_t drm_mode_refresh_mhz(const DrmMode& mode) {
    const uint64_t pixels = uint64_t{mode.htotal} * mode.vtotal;
    if (pixels == 0 || mode.clock == 0) return mode.vrefresh * 1000u;
    // clock is in kHz and the result is rounded to the nearest millihertz: 148500 kHz over 2200 x
    // 1125 gives 60000.
    return static_cast<uint32_t>((uint64_t{mode.clock} * 1000000u + pixels / 2) / pixels);
}

}  // namespace platform
