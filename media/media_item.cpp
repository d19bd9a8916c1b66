// Media items: naming, starting, connecting (opening the source) and the context record.

#include "media/media_api.h"
#include "media/media_host.h"
#include "media/media_source_registry.h"
#include "media/media_state.h"
#include "platform/clock.h"

namespace {
constexpr uint64_t kReconnectDelayUs = 1000000;
// Frame slots of the display queue.
constexpr uint64_t kQueueSlots = 3;

// Waits until the reconnect time, serving the control socket. False when a shutdown was asked for.
// The wait is also bounded by the real clock, so a test clock that stands still cannot hold it.
bool wait_for_reconnect_time() {
    media_state& m = media();
    const uint64_t requests = m.start_requests;
    uint64_t now = monotonic_clock_us();
    const media_host& host = media_host_get();
    if (now >= output_media_item_reconnect_at) return !host.stop_wanted();
    const uint64_t real_end = real_clock_us() + (output_media_item_reconnect_at - now);
    while (!host.stop_wanted() && m.start_requests == requests) {
        now = monotonic_clock_us();
        if (now >= output_media_item_reconnect_at) break;
        uint64_t real_now = real_clock_us();
        if (real_now >= real_end) break;
        uint64_t left = output_media_item_reconnect_at - now;
        if (real_end - real_now < left) left = real_end - real_now;
        host.serve_requests(static_cast<int>((left + 999) / 1000));
    }
    return !host.stop_wanted();
}

void serve_pending() { media_host_get().serve_requests(0); }

bool source_unwanted() {
    const media_state& m = media();
    return media_host_get().stop_wanted() || !m.started || output_media_item != m.playing_item ||
           m.close_pending;
}

const source_host kSourceHost = {serve_pending, source_unwanted, real_clock_us};
}  // namespace

void output_media_item_set_output_media_item(const char* item) {
    std::string name = item ? item : "";
    // Another item must be started before it plays.
    if (name != output_media_item) {
        media().started = false;
        if (media().phase != media_phase::playing) media().phase = media_phase::idle;
    }
    output_media_item = name;
}

int vexa_start_item(const char* item) {
    media_state& m = media();
    if (!item || !*item) return -1;
    output_media_item = item;
    m.started = true;
    ++m.start_requests;
    if (m.phase != media_phase::playing) m.phase = media_phase::connecting;
    return 0;
}

int output_media_item_default_connect_phase() {
    media_state& m = media();
    if (!wait_for_reconnect_time()) return 1;
    if (!m.started || output_media_item.empty()) {
        if (m.phase == media_phase::connecting) m.phase = media_phase::idle;
        output_media_item_reconnect_at = monotonic_clock_us() + kReconnectDelayUs;
        return 1;
    }
    const std::string item = output_media_item;
    if (media_phase_fails(item, media_phase_point::connect)) return 1;

    media_source_close();
    m.playing_item = item;
    open_outcome outcome = open_outcome::broken;
    std::unique_ptr<media_source> source =
        media_source_kind_for(item).open(item, kSourceHost, &outcome);
    // A control request served while the source opened may have stopped or replaced the item:
    // what became of the open no longer matters.
    if (!m.started || output_media_item != item) return 1;
    if (!source) {
        if (outcome == open_outcome::broken) media_item_ended();
        output_media_item_reconnect_at = monotonic_clock_us() + kReconnectDelayUs;
        return 1;
    }
    m.source = std::move(source);
    m.source_done = false;
    m.phase = media_phase::playing;
    ++m.connects;
    return 0;
}

int output_media_item_default_get_context_phase() {
    media_state& m = media();
    if (!m.source) return 1;
    if (media_phase_fails(m.playing_item, media_phase_point::context)) return 1;
    const source_format& f = m.source->format();
    yuv_coefficients_select(f.colour);
    m.context = output_media_item_context_state{};
    m.context.rate_num = f.rate_num;
    m.context.rate_den = f.rate_den;
    // Single-field display shows one field of each frame: the frame rate stands.
    m.context.field_rate = 0;
    m.context.queue_bytes = kQueueSlots * f.layout.buffer_bytes;
    output_media_item_our_context_state = &m.context;
    return 0;
}

int output_media_item_reset_item_common() {
    media_state& m = media();
    media_source_close();
    if (m.phase == media_phase::playing)
        m.phase = m.started ? media_phase::connecting : media_phase::idle;
    return 0;
}
