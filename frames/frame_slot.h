// A frame slot: one frame buffer of the display queue and the records that describe its frame.
#pragma once

#include <cstdint>

#include "frames/frame_layout.h"
#include "frames/records.h"
#include "frames/yuv_coefficients.h"

// A buffer of the frame domain mapped writable for its producer.
struct frame_memory {
    int buffer = -1;
    uint64_t serial = 0;
    uint8_t* data = nullptr;
    uint64_t capacity = 0;
};

// Creates and maps a zero-filled buffer of `bytes`; any thread. 0, or -1 (told on stderr).
int frame_memory_create(uint64_t bytes, frame_memory* out);
// Unmaps and frees it (unless the domain has since been left and its number reused).
void frame_memory_free(const frame_memory& memory);

// Memory a source lends a slot for one frame (a decoder's picture, in a buffer of the domain), so
// the frame is shown where it was made instead of copied. release(opaque) gives it back.
struct frame_loan {
    int buffer = -1;
    uint8_t* data = nullptr;
    uint64_t capacity = 0;
    void (*release)(void* opaque) = nullptr;
    void* opaque = nullptr;
};

struct vexa_frame_slot {
    enum class use { free, filled, delivered };
    use state = use::free;
    bool orphan = false;  // the queue was freed while the driver held this frame

    int buffer = -1;          // frame-buffer domain number
    uint8_t* data = nullptr;  // the producer's writable mapping of the whole buffer
    uint64_t capacity = 0;
    // While a loan holds the frame, buffer/data/capacity are the loan's and the slot's own buffer
    // waits here.
    frame_loan loan;
    int own_buffer = -1;
    uint8_t* own_data = nullptr;
    uint64_t own_capacity = 0;
    frame_layout layout;
    uint64_t content_key = 0;  // what a generator last wrote here; 0 when unknown

    uint64_t index = 0;  // frame number within the item
    uint64_t due_us = 0;
    uint64_t time_us = 0;  // a timestamped source's time for this frame, from the item's start
    colour_signal colour;  // how its samples encode colour

    // Faults a scripted item may ask for.
    bool fail_scanline = false, fail_header = false, fail_references = false,
         fail_shortcuts = false;

    vexa_sub_item_frame_state frame_state{};
    OutputBufferFrame frame{};
};

// Makes the slot hold a frame of `layout` (growing its buffer when needed) and fills the frame's
// header, buffer references and image shortcuts. 0 on success; -1 when no buffer could be had.
int frame_slot_prepare(vexa_frame_slot* slot, const frame_layout& layout, uint8_t field_flags,
                       uint64_t frame_id);
// Makes the slot hold a frame of `layout` that lies in the lent memory (which must hold it): the
// loan is the slot's until it is prepared for another frame or released. 0 on success; -1 when the
// layout does not fit the loan (the loan is then given back at once).
int frame_slot_lend(vexa_frame_slot* slot, const frame_layout& layout, uint8_t field_flags,
                    uint64_t frame_id, const frame_loan& loan);
uint8_t* frame_slot_plane(vexa_frame_slot* slot, int plane);  // 0 Y, 1 U, 2 V

// The buffer of a frame kept after its slot moved on (the last frame drawn, which a snapshot
// draws again), with what it held.
struct frame_keep {
    int buffer = -1;
    uint8_t* data = nullptr;
    uint64_t capacity = 0;
    frame_loan loan;  // set when the buffer was lent to the slot
    frame_layout layout;
    uint64_t content_key = 0;
};
// Moves the buffer holding the slot's frame into *keep, so the frame stays as it is while the slot
// takes others. What *keep held before goes back to its lender, or becomes the slot's buffer when
// the slot has none left (no buffer is made for nothing), or is freed.
void frame_slot_keep(vexa_frame_slot* slot, frame_keep* keep);
// Gives back or frees what *keep holds.
void frame_keep_release(frame_keep* keep);
// Gives back a loan and unmaps and frees the slot's buffer.
void frame_slot_release(vexa_frame_slot* slot);
