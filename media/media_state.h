// The media side's state: whether the named item is started, the connected source and the display
// queue. One per process, used only from the driver's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frames/frame_slot.h"
#include "frames/records.h"
#include "media/media_source.h"

enum class media_phase { idle, connecting, playing, ended };

struct media_state {
    // Item start.
    bool started = false;
    uint64_t start_requests = 0;  // counts vexa_start_item calls, to cut a connect wait short
    media_phase phase = media_phase::idle;

    // Connection.
    std::unique_ptr<media_source> source;
    std::string playing_item;  // what the source was opened for (the named item: output_media_item)
    output_media_item_context_state context{};

    // Display queue.
    std::vector<vexa_frame_slot*> slots;    // owned; empty when no queue is set up
    std::vector<vexa_frame_slot*> orphans;  // freed while the driver held them
    vexa_frame_slot* filling = nullptr;     // a slot whose fill is pending
    frame_keep kept;                        // the buffer of the frame the driver kept last
    bool source_done = false;               // the source has nothing more to give
    uint64_t next_index = 0;                // next frame number to produce
    uint64_t start_us = 0;                  // frame 0 is due then
    uint32_t rate = 30, rate_den = 1;
    uint64_t sequence = 0;
    bool unshown_pending = false;  // the driver could not show the frame it gives back next
    bool showing = true;           // the last frame given back was shown
    // The source holds what shows (a still picture) until this time of the item (UINT64_MAX: until
    // the item changes); it is not asked for frames meanwhile.
    bool holding = false;
    uint64_t held_until_us = 0;
    bool move_pending = false;   // a playlist moves to another entry: queued frames go
    uint64_t shown_time_us = 0;  // the item time of the frame delivered last
    colour_signal colour;        // what the colour tables follow now

    // A source may serve the control socket from inside a fill (a network read that waits); a
    // request that resets the item then must not free the source or the slot under it. Closing
    // and freeing wait until the fill returns.
    bool in_fill = false;
    bool close_pending = false, free_pending = false;

    // Counts for the scripted item's checks.
    uint64_t delivered = 0, discarded = 0, connects = 0;
};

media_state& media();

// Frees the queue's slots; a slot the driver still holds is freed when it comes back.
void media_queue_free();
// Closes the connected source and forgets any partly filled frame.
void media_source_close();
// The item ended: what a started item needs to be started again.
void media_item_ended();
