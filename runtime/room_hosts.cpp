// What the process side does for the rooms below it: the media side waits by serving the control
// socket and stops on a shutdown request; control requests reach the media item and the driver's
// hooks.
#include <string>
#include <vector>

#include "control/control_requests.h"
#include "control/control_server.h"
#include "media/media_api.h"
#include "media/media_host.h"
#include "platform/device_seam.h"
#include "platform/drm_seam.h"
#include "platform/screen_pixels.h"
#include "runtime/comm_packet.h"
#include "runtime/memory_lock.h"
#include "runtime/runtime_api.h"
#include "runtime/runtime_internal.h"
#include "runtime/snapshot_hook.h"
#include "runtime/status_file.h"
#include "runtime/watchdog.h"

int (*vexa_on_snapshot)(vexa_screen_image* image, std::string* reason) = nullptr;

namespace {
// What the set hook refused while serving the request at hand; empty when nothing.
std::string g_refusal;

bool stop_wanted() { return DIE4 != 0; }

// The media side's waits are the display loop's: the watchdog is pinged through them, so a loop
// waiting for an item or for a frame's time keeps pinging on time.
int serve_requests(int timeout_ms) {
    vexa_lock_memory_trim_when_due(monotonic_clock_us());
    for (;;) {
        vexa_watchdog_tick();
        const int due = vexa_watchdog_due_in_ms();
        int slice = timeout_ms;
        if (due >= 0 && due < slice) slice = due > 0 ? due : 1;
        const int served = vexa_control_wait(slice);
        if (served != 0 || slice >= timeout_ms) return served;
        timeout_ms -= slice;
    }
}

void frame_returned() {
    if (!vexa_snapshot_path) return;
    // A KMS driver's screen is the emulated card's; a framebuffer driver's the emulated device's.
    if (platform::virtual_kms_in_use()) {
        platform::write_virtual_kms_snapshot(vexa_snapshot_path);
    } else {
        platform::write_virtual_snapshot(vexa_snapshot_path);
    }
}

void status(std::vector<control_status_member>* members) {
    const char* state = output_media_item_state_text();
    members->push_back({"status", state ? state : "", false});
    members->push_back({"ready", std::to_string(vexa_current_ready()), true});
    members->push_back({"item", output_media_item, false});
    entry_place place;
    if (output_media_item_entry(&place)) {
        members->push_back({"entry", place.item, false});
        members->push_back(
            {"place", std::to_string(place.number) + "/" + std::to_string(place.count), false});
    }
    members->push_back({"frames", std::to_string(output_play_shown_frames), true});
    members->push_back({"dropped", std::to_string(output_play_dropped_frames), true});
    members->push_back({"pixel level", vexa_pixel_level ? vexa_pixel_level : "", false});
    comm_socket_v4_packet packet;
    if (vexa_on_report) vexa_on_report(nullptr, &packet);
    for (const auto& pair : packet.pairs) members->push_back({pair.first, pair.second, false});
}

control_outcome set(const std::string& text, std::string* reason) {
    // The pair is split in place on a C string: an embedded zero ends the request.
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    char* name = nullptr;
    char* value = nullptr;
    divide_name_equ_value_pair(line.data(), &name, &value);
    if (!name || !value) {
        *reason = "set needs NAME=VALUE";
        return control_outcome::refused;
    }
    if (!vexa_on_set) {
        *reason = "settings are not accepted yet";
        return control_outcome::refused;
    }
    g_refusal.clear();
    vexa_on_set(nullptr, name, std::string(value));
    if (g_refusal.empty()) return control_outcome::done;
    // The hook ran: what it did before refusing may count, as a change would.
    *reason = g_refusal;
    return control_outcome::failed;
}

control_outcome start(std::string* reason) {
    if (output_media_item.empty()) {
        *reason = "no item to start";
        return control_outcome::refused;
    }
    if (vexa_start_item(output_media_item.c_str()) != 0) {
        *reason = "the item could not be started";
        return control_outcome::failed;
    }
    return control_outcome::done;
}

void reset() {
    if (output_on_reset_media_item) output_on_reset_media_item();
}

control_outcome move(control_move how, size_t n, std::string* reason) {
    const entry_move to = how == control_move::next       ? entry_move::next
                          : how == control_move::previous ? entry_move::previous
                                                          : entry_move::to;
    return output_media_item_move(to, n, reason) ? control_outcome::done : control_outcome::refused;
}

control_outcome snapshot(std::string* png, std::string* reason) {
    if (!vexa_on_snapshot) {
        *reason = "snapshots are not available";
        return control_outcome::refused;
    }
    vexa_screen_image image;
    if (vexa_on_snapshot(&image, reason) != 0) return control_outcome::refused;
    if (platform::encode_screen_png(image.var, image.pixels.data(), image.line_length, png,
                                    reason) != 0)
        return control_outcome::failed;
    return control_outcome::done;
}
}  // namespace

void vexa_set_refused(const char* reason) { g_refusal = reason && *reason ? reason : "refused"; }

void vexa_install_room_hosts() {
    media_host_install({serve_requests, stop_wanted, frame_returned});
    control_handlers_install({status, set, start, reset, move, snapshot});
}
