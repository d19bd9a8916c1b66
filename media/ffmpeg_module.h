// Video files and network streams play through the FFmpeg libraries, in a module of their own that
// the runtime loads on first use: patterns and YUV4MPEG2 streams keep playing on a machine without
// those libraries. This is the whole interface between the two.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frames/frame_slot.h"
#include "media/item_description.h"
#include "media/media_source.h"

// What the module uses of the media side, handed to it with every open: the host every source
// has, and the frame functions the module cannot link.
struct ffmpeg_host {
    source_host source;
    int (*slot_prepare)(vexa_frame_slot* slot, const frame_layout& layout, uint8_t field_flags,
                        uint64_t frame_id);
    int (*layout_compute)(uint32_t width, uint32_t height, uint8_t h_factor, uint8_t v_factor,
                          uint32_t row_align, frame_layout* out, std::string* error);
    uint64_t (*next_frame_id)();
    // The item's bytes, read from memory instead of opening its name (the fuzz target's way in);
    // null, as the runtime leaves it: the name is opened.
    const std::string* memory_input;
    // Decoded pictures lent to slots instead of copied: buffers of the frame domain, made and
    // freed on any of a decoder's threads, and the slot's side of the loan. Null: pictures are
    // copied.
    int (*memory_create)(uint64_t bytes, frame_memory* out);
    void (*memory_free)(const frame_memory& memory);
    int (*slot_lend)(vexa_frame_slot* slot, const frame_layout& layout, uint8_t field_flags,
                     uint64_t frame_id, const frame_loan& loan);
};

// The module's one entry point, looked up by this name. Opens the item; on `broken` a one-line
// reason is in *error; on `not_yet` the open was abandoned. The source is the caller's to delete.
#define VEXA_FFMPEG_OPEN_SYMBOL "vexa_ffmpeg_source_open"
using ffmpeg_open_function = media_source* (*)(const ffmpeg_host* host,
                                               const item_description& spec, open_outcome* outcome,
                                               std::string* error);

// Runtime side: opens a video item through the module, loading it first. Null with *outcome
// `broken` (the reason logged, one line) or `not_yet`.
std::unique_ptr<media_source> video_item_open(const item_description& spec, const source_host& host,
                                              open_outcome* outcome);
// The address schemes that are video items whatever follows.
extern const char* const kVideoUrlSchemes[];
// True when `spec` names something for the module rather than a YUV4MPEG2 stream: a URL, or an
// existing file that does not begin like a YUV4MPEG2 stream and is not named *.y4m. FIFOs stay
// YUV4MPEG2.
bool item_is_video_file(const item_description& spec);
