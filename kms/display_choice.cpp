/*
 * Decides what a KMS output drives on an open card. choose_display reads the card's resources and
 * every connector it can, collecting their names and connection states for error messages. It
 * takes the named connector, or else the first connected one that is lit, or else the first
 * connected one. Its CRTC is the one already showing it or one of its encoders' possible CRTCs.
 * The mode is the CRTC's current one, a WxH[@R] match or the preferred mode, and set_mode says
 * whether the CRTC must be set. Only reads are made on the card here.
 */
#include "kms/display_choice.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace kms {
namespace {

using platform::DrmConnection;
using platform::DrmConnector;
using platform::DrmCrtc;
using platform::DrmMode;

const char* connection_name(DrmConnection connection) {
    return connection == DrmConnection::connected      ? "connected"
           : connection == DrmConnection::disconnected ? "disconnected"
                                                       : "unknown";
}

// errno is read here, so this must be called straight after the failing call, before anything else
// can change it.
std::string call_failed(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The CRTC showing the connector now, 0 when none.
uint32_t lit_crtc(int fd, const DrmConnector& connector) {
    // Goes through the connector's current encoder; an encoder id of 0 or a failed encoder lookup
    // both count as nothing shown.
    platform::DrmEncoder encoder;
    if (connector.encoder_id == 0 ||
        platform::drm_seam().get_encoder(fd, connector.encoder_id, &encoder) != 0) {
        return 0;
    }
    return encoder.crtc_id;
}

// A CRTC that can drive the connector: the one lit on it (`lit`), else the first possible one that
// is off, else the first possible one. 0 when none can.
uint32_t usable_crtc(int fd, const platform::DrmResources& resources, const DrmConnector& connector,
                     uint32_t lit) {
    if (lit) return lit;
    platform::DrmSeam& drm = platform::drm_seam();
    uint32_t first = 0;
    for (uint32_t encoder_id : connector.encoders) {
        platform::DrmEncoder encoder;
        if (drm.get_encoder(fd, encoder_id, &encoder) != 0) continue;
        // possible_crtcs is a bit mask over the resources' CRTC list by position, so only the
        // first 32 can be tested. For example, mask 0b101 allows crtcs[0] and crtcs[2].
        for (size_t i = 0; i < resources.crtcs.size() && i < 32; ++i) {
            if (!(encoder.possible_crtcs & (1u << i))) continue;
            DrmCrtc crtc;
            if (drm.get_crtc(fd, resources.crtcs[i], &crtc) != 0) continue;
            // An off CRTC is returned at once, even after one that is on; a CRTC that is on is
            // kept only as the fallback `first`.
            if (!crtc.mode_valid) return crtc.id;
            if (!first) first = crtc.id;
        }
    }
    return first;
}

const DrmMode* preferred_mode(const DrmConnector& connector) {
    for (const DrmMode& mode : connector.modes) {
        if (mode.type & platform::kDrmModePreferred) return &mode;
    }
    // When no mode is flagged preferred, the first listed mode is used; the result is null only
    // when the connector lists no modes.
    return connector.modes.empty() ? nullptr : &connector.modes[0];
}

bool matches(const DrmMode& mode, const KmsSettings& settings) {
    // Rounds millihertz to the nearest hertz: 59940 mHz gives (59940 + 500) / 1000 = 60. A request
    // matches that rounded rate or the mode's own vrefresh field, and a refresh of 0 accepts any
    // rate.
    const unsigned refresh = (platform::drm_mode_refresh_mhz(mode) + 500) / 1000;
    return mode.hdisplay == settings.width && mode.vdisplay == settings.height &&
           (settings.refresh == 0 || refresh == settings.refresh ||
            mode.vrefresh == settings.refresh);
}

// The mode WxH[@R] names: the preferred one among those that match, else the first.
const DrmMode* sized_mode(const DrmConnector& connector, const KmsSettings& settings) {
    const DrmMode* found = nullptr;
    for (const DrmMode& mode : connector.modes) {
        if (!matches(mode, settings)) continue;
        if (mode.type & platform::kDrmModePreferred) return &mode;
        if (!found) found = &mode;
    }
    return found;
}

std::string mode_list(const DrmConnector& connector) {
    std::string list;
    for (const DrmMode& mode : connector.modes) {
        list += (list.empty() ? "" : ", ") + mode_text(mode);
    }
    return list.empty() ? "none" : list;
}

}  // namespace

std::string mode_text(const DrmMode& mode) {
    return std::to_string(mode.hdisplay) + "x" + std::to_string(mode.vdisplay) + "@" +
           std::to_string((platform::drm_mode_refresh_mhz(mode) + 500) / 1000);
}

KmsStatus choose_display(int fd, const KmsSettings& settings, DisplayChoice* choice,
                         std::string* error) {
    platform::DrmSeam& drm = platform::drm_seam();
    platform::DrmResources resources;
    if (drm.get_resources(fd, &resources) != 0) {
        *error = call_failed("cannot read the card's display resources");
        return KmsStatus::failed;
    }
    std::vector<DrmConnector> connectors;
    std::string names;
    for (uint32_t id : resources.connectors) {
        DrmConnector connector;
        // A connector that cannot be read is left out of both the name list and the choice; it
        // does not fail the call.
        if (drm.get_connector(fd, id, &connector) != 0) continue;
        names += (names.empty() ? "" : ", ") + connector.name + " " +
                 connection_name(connector.connection);
        connectors.push_back(connector);
    }
    if (names.empty()) names = "none";
    const DrmConnector* chosen = nullptr;
    if (!settings.connector.empty()) {
        // There is no break, so if two connectors share the name, the last one wins.
        for (const DrmConnector& connector : connectors) {
            if (connector.name == settings.connector) chosen = &connector;
        }
        if (!chosen) {
            *error = "no connector " + settings.connector + " (connectors: " + names + ")";
            return KmsStatus::not_found;
        }
        if (chosen->connection != DrmConnection::connected) {
            *error = "connector " + chosen->name + " is " + connection_name(chosen->connection) +
                     " (connectors: " + names + ")";
            return KmsStatus::not_found;
        }
    } else {
        // The first connected connector is kept as the fallback; the loop stops at the first
        // connected connector that is already lit.
        for (const DrmConnector& connector : connectors) {
            if (connector.connection != DrmConnection::connected) continue;
            if (!chosen) chosen = &connector;
            if (lit_crtc(fd, connector)) {
                chosen = &connector;
                break;
            }
        }
        if (!chosen) {
            *error = "no connected connector (connectors: " + names + ")";
            return KmsStatus::not_found;
        }
    }
    // Computed again because the automatic loop does not keep it, and a named connector was never
    // looked at.
    const uint32_t lit_id = lit_crtc(fd, *chosen);
    const uint32_t crtc_id = usable_crtc(fd, resources, *chosen, lit_id);
    DrmCrtc crtc;
    // usable_crtc returns only an id, so the CRTC is read here; an id of 0 means no encoder offers
    // a CRTC.
    if (crtc_id == 0 || drm.get_crtc(fd, crtc_id, &crtc) != 0) {
        *error = "no display controller can drive connector " + chosen->name;
        return KmsStatus::failed;
    }
    // Counts as lit only when an encoder is bound to a CRTC and that CRTC shows a mode.
    const bool lit = lit_id != 0 && crtc.mode_valid;
    const DrmMode* mode = nullptr;
    // A current request on an unlit display falls through to the preferred branch, because an off
    // CRTC has no mode to keep.
    if (settings.mode == ModeChoice::current && lit) {
        mode = &crtc.mode;
    } else if (settings.mode == ModeChoice::size) {
        mode = sized_mode(*chosen, settings);
        if (!mode) {
            *error = "mode " + mode_setting_text(settings) + " not offered by " + chosen->name +
                     " (modes: " + mode_list(*chosen) + ")";
            return KmsStatus::not_found;
        }
    } else {
        // Preferred, or current on a display that shows nothing yet.
        mode = preferred_mode(*chosen);
        if (!mode) {
            *error = "connector " + chosen->name + " offers no modes";
            return KmsStatus::not_found;
        }
    }
    // Copied, because chosen points into the local vector, which ends with this call.
    choice->connector = *chosen;
    choice->crtc = crtc;
    choice->mode = *mode;
    // Frames fill the whole mode from the top left: a window panned elsewhere is set again too.
    choice->set_mode = !lit || crtc.x || crtc.y || std::memcmp(&crtc.mode, mode, sizeof *mode) != 0;
    return KmsStatus::ok;
}

}  // namespace kms
