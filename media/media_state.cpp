// The media side's globals and the teardown of its state.
#include "media/media_state.h"

#include "frames/frame_slot.h"
#include "media/media_api.h"

std::string output_media_item;
uint64_t output_media_item_reconnect_at = 0;
// media() builds its state on first call, so this pointer is valid even during static
// initialisation.
output_media_item_context_state* output_media_item_our_context_state = &media().context;
uint64_t output_play_dropped_frames = 0;
uint64_t output_play_shown_frames = 0;
bool vexa_unpaced = false;

media_state& media() {
    static media_state state;
    return state;
}

// Counting starts at 1, so no frame gets id 0.
uint64_t vexa_next_frame_id() {
    static uint64_t next = 1;
    return next++;
}

void media_queue_free() {
    media_state& m = media();
    // During a fill the free is only marked, because the source may be using a slot.
    if (m.in_fill) {
        m.free_pending = true;
        return;
    }
    for (vexa_frame_slot* slot : m.slots) {
        // A slot the driver holds goes to orphans, and the give-back frees it when the frame
        // returns.
        if (slot->state == vexa_frame_slot::use::delivered) {
            slot->orphan = true;
            m.orphans.push_back(slot);
            continue;
        }
        frame_slot_release(slot);
        delete slot;
    }
    m.slots.clear();
    m.filling = nullptr;
}

void media_source_close() {
    media_state& m = media();
    // During a fill the close is only marked, so the source is not destroyed under its own call.
    if (m.in_fill) {
        m.close_pending = true;
        return;
    }
    m.close_pending = false;
    m.source.reset();
    m.filling = nullptr;
    for (vexa_frame_slot* slot : m.slots)
        if (slot->state == vexa_frame_slot::use::filled) slot->state = vexa_frame_slot::use::free;
    m.source_done = true;
}

void media_item_ended() {
    media_state& m = media();
    m.started = false;
    m.phase = media_phase::ended;
}

const char* output_media_item_state_text() {
    switch (media().phase) {
        case media_phase::idle:
            return "idle";
        case media_phase::connecting:
            return "connecting";
        case media_phase::playing:
            // Frames flow, but the driver cannot put them on a screen (the device will not open).
            return media().showing ? "playing" : "not shown";
        case media_phase::ended:
            return "ended";
    }
    // Reached only for a value outside the enum.
    return "idle";
}

void vexa_media_free_all() {
    media_source_close();
    media_queue_free();
    media_state& m = media();
    for (vexa_frame_slot* slot : m.orphans) {
        frame_slot_release(slot);
        delete slot;
    }
    m.orphans.clear();
    frame_keep_release(&m.kept);
}
