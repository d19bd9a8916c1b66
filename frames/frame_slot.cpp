/*
 * Manages the buffer behind one frame slot and the records that describe a frame in it. A slot
 * either owns a mapped domain buffer, grown on demand, or holds a caller's loan. While a loan is
 * held, the slot's own buffer is parked in own_* until end_loan restores it and calls the loan's
 * release. describe rebuilds the frame records for the current buffer. content_key is zeroed
 * whenever the buffer or its geometry changes.
 */
#include "frames/frame_slot.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "frames/cnb_domain.h"

namespace {
constexpr uint32_t kFourccI420 = 0x30323449;  // "I420"

// A buffer that is already large enough is kept with its contents. Otherwise the old one is
// released first, so a failed create leaves the slot with no buffer.
int grow(vexa_frame_slot* slot, uint64_t bytes) {
    if (slot->buffer >= 0 && slot->capacity >= bytes) return 0;
    frame_slot_release(slot);
    frame_memory memory;
    if (frame_memory_create(bytes, &memory) != 0) return -1;
    slot->buffer = memory.buffer;
    slot->data = memory.data;
    slot->capacity = memory.capacity;
    slot->content_key = 0;
    return 0;
}

// The slot's own buffer back in place of a lent one (the loan is the caller's to end).
void take_own_buffer_back(vexa_frame_slot* slot) {
    slot->loan = frame_loan{};
    slot->buffer = slot->own_buffer;
    slot->data = slot->own_data;
    slot->capacity = slot->own_capacity;
    slot->own_buffer = -1;
    slot->own_data = nullptr;
    slot->own_capacity = 0;
}

// The slot's own buffer back in place of a loan, which goes back to its lender.
void end_loan(vexa_frame_slot* slot) {
    if (!slot->loan.release) return;
    // The loan is copied first because take_own_buffer_back clears slot->loan. The callback runs
    // only after the slot no longer points at the lent memory.
    const frame_loan loan = slot->loan;
    take_own_buffer_back(slot);
    slot->content_key = 0;
    loan.release(loan.opaque);
}

// The records of a frame of `layout` in the slot's current buffer.
void describe(vexa_frame_slot* slot, const frame_layout& layout, uint8_t field_flags,
              uint64_t frame_id) {
    // A change in any of these fields means earlier content no longer sits where the new layout
    // expects it, so its key is dropped.
    if (slot->layout.y_stride != layout.y_stride || slot->layout.height != layout.height ||
        slot->layout.width != layout.width || slot->layout.h_factor != layout.h_factor ||
        slot->layout.v_factor != layout.v_factor || slot->layout.c_stride != layout.c_stride ||
        slot->layout.u_offset != layout.u_offset)
        slot->content_key = 0;
    slot->layout = layout;
    slot->fail_scanline = slot->fail_header = slot->fail_references = slot->fail_shortcuts = false;

    vexa_sub_item_frame_state& fs = slot->frame_state;
    fs = vexa_sub_item_frame_state{};
    fs.width = layout.width;
    fs.height = layout.height;
    fs.frame_id = frame_id;
    fs.slot = slot;
    fs.header.plane_count = 1;  // all three planes share the one buffer
    fs.header.format_fourcc = kFourccI420;
    // Domain buffer numbers stay below 65536, so the number fits the 16-bit reference.
    fs.buffer_refs[0] = static_cast<uint16_t>(slot->buffer);

    frame_image_shortcuts& s = fs.shortcuts;
    s.y_stride = static_cast<uint16_t>(layout.y_stride);
    s.u_stride = s.v_stride = static_cast<uint16_t>(layout.c_stride);
    s.y_plane = s.u_plane = s.v_plane = 0;
    s.field_flags = field_flags;
    s.bytes_per_sample = 1;
    // Factors are stored minus one, so 2 becomes 1. The narrowing casts here rely on the bounds
    // that frame_layout_compute checks.
    s.h_subsampling = static_cast<uint8_t>(layout.h_factor - 1);
    s.v_subsampling = static_cast<uint8_t>(layout.v_factor - 1);
    s.y_offset = static_cast<uint32_t>(layout.y_offset);
    s.u_offset = static_cast<uint32_t>(layout.u_offset);
    s.v_offset = static_cast<uint32_t>(layout.v_offset);
    s.y_last_line = static_cast<uint16_t>(layout.height - 1);
    s.u_last_line = s.v_last_line = static_cast<uint16_t>(layout.chroma_lines - 1);

    slot->frame = OutputBufferFrame{};
    slot->frame.frame_state = &slot->frame_state;
}
}  // namespace

int frame_memory_create(uint64_t bytes, frame_memory* out) {
    const int number = cnb_buffer_create(bytes, "vexa-frame");
    if (number < 0) return -1;
    cnb_buffer_info info{};
    cnb_buffer_lookup(number, &info);
    // The whole buffer is mapped writable and shared. If mapping fails, the new number is freed so
    // it is not lost.
    void* addr = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, info.fd, 0);
    if (addr == MAP_FAILED) {
        std::fprintf(stderr, "cnb: cannot map a frame buffer of %llu bytes\n",
                     static_cast<unsigned long long>(bytes));
        cnb_buffer_free(number);
        return -1;
    }
    *out = frame_memory{number, info.serial, static_cast<uint8_t*>(addr), bytes};
    return 0;
}

void frame_memory_free(const frame_memory& memory) {
    if (memory.data) munmap(memory.data, memory.capacity);
    cnb_buffer_free_serial(memory.buffer, memory.serial);
}

int frame_slot_prepare(vexa_frame_slot* slot, const frame_layout& layout, uint8_t field_flags,
                       uint64_t frame_id) {
    // Any loan ends first, so grow sees the slot's own buffer again.
    end_loan(slot);
    if (grow(slot, layout.buffer_bytes) != 0) return -1;
    describe(slot, layout, field_flags, frame_id);
    return 0;
}

int frame_slot_lend(vexa_frame_slot* slot, const frame_layout& layout, uint8_t field_flags,
                    uint64_t frame_id, const frame_loan& loan) {
    end_loan(slot);
    // A rejected loan is still released here, because the caller gives it up either way.
    if (loan.buffer < 0 || !loan.data || layout.buffer_bytes > loan.capacity) {
        if (loan.release) loan.release(loan.opaque);
        return -1;
    }
    // The own buffer stays mapped while it is parked, ready for end_loan to restore it.
    slot->own_buffer = slot->buffer;
    slot->own_data = slot->data;
    slot->own_capacity = slot->capacity;
    slot->buffer = loan.buffer;
    slot->data = loan.data;
    slot->capacity = loan.capacity;
    slot->loan = loan;
    slot->content_key = 0;
    describe(slot, layout, field_flags, frame_id);
    return 0;
}

uint8_t* frame_slot_plane(vexa_frame_slot* slot, int plane) {
    const frame_layout& l = slot->layout;
    uint64_t offset = plane == 0 ? l.y_offset : plane == 1 ? l.u_offset : l.v_offset;
    return slot->data + offset;
}

void frame_slot_keep(vexa_frame_slot* slot, frame_keep* keep) {
    frame_keep old = *keep;
    frame_keep& now = *keep;
    now = frame_keep{slot->buffer, slot->data,   slot->capacity,
                     slot->loan,   slot->layout, slot->content_key};
    if (slot->loan.release) {
        take_own_buffer_back(slot);
    } else {
        slot->buffer = -1;
        slot->data = nullptr;
        slot->capacity = 0;
    }
    slot->content_key = 0;
    // The old kept buffer is released unless it was owned and the slot is now empty; in that case
    // it moves into the slot. For example, if the slot holds A and keep holds B, afterwards keep
    // holds A and the slot holds B with B's layout and content key.
    if (old.loan.release || old.buffer < 0 || slot->buffer >= 0) {
        frame_keep_release(&old);
        return;
    }
    // Its content goes with it: a generator that finds it there need not write it again.
    slot->buffer = old.buffer;
    slot->data = old.data;
    slot->capacity = old.capacity;
    slot->layout = old.layout;
    slot->content_key = old.content_key;
}

void frame_keep_release(frame_keep* keep) {
    // A loan goes back to its lender; an owned buffer is unmapped and its number freed.
    if (keep->loan.release) {
        keep->loan.release(keep->loan.opaque);
    } else if (keep->buffer >= 0) {
        if (keep->data) munmap(keep->data, keep->capacity);
        cnb_buffer_free(keep->buffer);
    }
    *keep = frame_keep{};
}

void frame_slot_release(vexa_frame_slot* slot) {
    // The loan ends first, so the unmap and free below act on the slot's own buffer rather than
    // the lent one.
    end_loan(slot);
    if (slot->data) munmap(slot->data, slot->capacity);
    if (slot->buffer >= 0) cnb_buffer_free(slot->buffer);
    slot->data = nullptr;
    slot->buffer = -1;
    slot->capacity = 0;
    slot->content_key = 0;
}
