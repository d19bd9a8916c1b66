// Frames coming back from the driver: the slot is free again and the frame counts as shown,
// unless the driver said it could not show it.
#include <algorithm>

#include "frames/frame_slot.h"
#include "media/media_api.h"
#include "media/media_host.h"
#include "media/media_state.h"

namespace {
void give_back(OutputBufferFrame* frame, bool keep) {
    media_state& m = media();
    vexa_frame_slot* slot = nullptr;
    for (vexa_frame_slot* s : m.slots)
        if (&s->frame == frame) slot = s;
    auto orphan = std::find_if(m.orphans.begin(), m.orphans.end(),
                               [frame](vexa_frame_slot* s) { return &s->frame == frame; });
    if (orphan != m.orphans.end()) slot = *orphan;
    // A frame given back twice, or not one of ours, changes nothing.
    if (!slot || slot->state != vexa_frame_slot::use::delivered) return;

    m.showing = !m.unshown_pending;
    m.unshown_pending = false;
    if (m.showing) ++output_play_shown_frames;
    ++m.discarded;
    if (keep) frame_slot_keep(slot, &m.kept);
    slot->state = vexa_frame_slot::use::free;
    slot->frame_state.scanline_loaded = false;
    if (slot->orphan) {
        m.orphans.erase(orphan);
        frame_slot_release(slot);
        delete slot;
    }
    media_host_get().frame_returned();
}
}  // namespace

void OutputBufferFrame::discard_src_frame() { give_back(this, false); }

void OutputBufferFrame::keep_src_frame() { give_back(this, true); }

void output_play_frame_not_shown() { media().unshown_pending = true; }
