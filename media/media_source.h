// A media item's source of frames: generated patterns, YUV4MPEG2 streams, video files and streams
// through the FFmpeg libraries, or any kind registered in runtime/media_source_registry.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frames/frame_layout.h"
#include "frames/yuv_coefficients.h"

struct vexa_frame_slot;

struct source_format {
    frame_layout layout;  // the frames' nominal size (a scripted item may vary it per frame)
    uint8_t field_flags = 0;
    uint32_t rate_num = 30, rate_den = 1;
    uint64_t frame_limit = 0;  // 0: until the source ends
    bool paced = true;         // false: frames are due as soon as they exist
    bool skippable = false;    // late frames can be skipped without producing them
    bool timestamped = false;  // each frame carries its own time (vexa_frame_slot::time_us)
    colour_signal colour;      // what the runtime's colour tables follow while the item plays
    uint32_t sar_num = 1, sar_den = 1;  // sample aspect ratio; 0 in either: unknown (square)
    unsigned rotation = 0;              // clockwise degrees the picture is meant to be turned
    bool still = false;        // a single picture: shown once and held, never decoded again
};

// What every source may ask of the player from inside its waits, instead of reaching for the
// control socket, the shutdown request or the clock itself.
struct source_host {
    // Serves the control requests that are pending.
    void (*serve_requests)();
    // True when the source is no longer wanted: a shutdown was asked for, or its item was stopped,
    // replaced or reset. Waits give up then.
    bool (*stop_wanted)();
    // Microseconds of the monotonic clock, for deadlines (a test clock does not hold them up).
    uint64_t (*now_us)();
};

enum class fill_status {
    frame,    // the slot holds frame `index`
    pending,  // not all of it is there yet; call again with the same slot
    end,      // no more frames
    failed,   // the source broke (already logged); no more frames
    hold,     // nothing until held_until_us(): what shows stays (a still picture)
};

// Where a request moves a list of entries.
enum class entry_move { next, previous, to };

// Which entry of a list plays, for the status: its item and its place (from 1).
struct entry_place {
    std::string item;
    size_t number = 0, count = 0;
};

// What opening an item came to: `broken` means it cannot play; `not_yet` means try again later
// (a FIFO without a writer, or a shutdown asked for).
enum class open_outcome { opened, broken, not_yet };

class media_source {
  public:
    virtual ~media_source() = default;
    const source_format& format() const { return format_; }
    // Produces frame `index` into the slot (preparing it with frame_slot_prepare).
    virtual fill_status fill(vexa_frame_slot* slot, uint64_t index) = 0;
    // A descriptor to poll for input while a fill is pending; -1 when none.
    virtual int wait_fd() const { return -1; }
    // After `hold`: the item time (as vexa_frame_slot::time_us) at which to call fill again;
    // UINT64_MAX while nothing is to change until the item does.
    virtual uint64_t held_until_us() const { return UINT64_MAX; }

    // Sources that play a list of entries answer these; `shown_us` is the time of the frame on
    // screen, which tells the entry showing from those prepared ahead.
    virtual bool entry_at(uint64_t /*shown_us*/, entry_place* /*out*/) const { return false; }
    // Asks for another entry (`to`: number n, from 1); it plays from its start once the frames
    // queued ahead are dropped and the item's clock starts again at 0. False with a reason when
    // there is no such entry.
    virtual bool move_to(entry_move /*how*/, size_t /*n*/, uint64_t /*shown_us*/,
                         std::string* reason) {
        *reason = "the item is not a playlist";
        return false;
    }

  protected:
    source_format format_;
};

// A fresh frame id: ids increase over the whole process, so a restarted item never repeats the
// id of a frame shown before.
uint64_t vexa_next_frame_id();
