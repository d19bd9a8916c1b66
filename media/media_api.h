// The media side's names that the driver uses: the item, its phases, the display phases and the
// play counts.
#pragma once

#include <cstdint>
#include <string>

#include "frames/records.h"
#include "media/media_source.h"

// ---- Media item ----------------------------------------------------------------------------
void output_media_item_set_output_media_item(const char* item);
int output_media_item_default_connect_phase();
int output_media_item_default_get_context_phase();
int output_media_item_reset_item_common();
int vexa_start_item(const char* item);
// True when the named item is not the one that played last (a live change of item).
bool output_media_item_replaced();
// A playlist item moves to another entry (next, previous, or number n from 1). False with a
// reason when nothing plays, the item is no playlist, or there is no such entry.
bool output_media_item_move(entry_move how, size_t n, std::string* reason);
// The playlist entry on screen; false when no playlist plays.
bool output_media_item_entry(entry_place* out);

// ---- Display phase -------------------------------------------------------------------------
int output_driver_display_phase_av_common_init(uint32_t rate, uint32_t rate_den, int reserved1,
                                               int reserved2, uint64_t queue_bytes);
int output_driver_display_phase_common_loop_tracking(uint64_t now_us);
int output_driver_display_phase_av_common_send_frame_requests();
int output_driver_display_phase_common_read_incoming_requests();
OutputBufferFrame* output_driver_display_phase_av_common_next_frame(int flags);
int output_driver_display_phase_common_post_display_idle_and_wait();
int output_driver_video_queue_free();

// ---- State ---------------------------------------------------------------------------------
extern std::string output_media_item;  // the named item
extern uint64_t output_media_item_reconnect_at;
extern output_media_item_context_state* output_media_item_our_context_state;
extern uint64_t output_play_dropped_frames;
extern uint64_t output_play_shown_frames;  // frames given back after delivery, and shown
// Said by the driver of the frame it is about to give back when it could not show it (no device
// open, a mapping that failed): the give-back does not count it as shown, and the status says
// the item is not shown until a frame is again.
void output_play_frame_not_shown();
extern bool vexa_unpaced;                  // deliver frames as fast as they are taken (--unpaced)

// What the item is doing, for the status reply: "idle", "connecting", "playing", "not shown"
// (playing, but the driver shows none of its frames), "ended".
const char* output_media_item_state_text();
// Frees the item's source and its frame slots (a slot the driver holds goes when it comes back).
void vexa_media_free_all();
