// The decoder's own picture allocator: pictures in a layout the driver converts are decoded
// straight into buffers of the frame domain, and a slot borrows the decoded picture's buffer
// instead of receiving a copy of it. Other pictures come from the library's own allocator.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>

#include "frames/frame_slot.h"
#include "media/ffmpeg_module.h"

struct decoder_buffer_pool;

class decoder_buffers {
  public:
    explicit decoder_buffers(const ffmpeg_host* host);
    // Buffers still lent out (to slots, or held by a decoder) outlive this; they are freed when
    // they come back.
    ~decoder_buffers();
    decoder_buffers(const decoder_buffers&) = delete;
    decoder_buffers& operator=(const decoder_buffers&) = delete;

    // Makes the decoder allocate its pictures here; before avcodec_open2. Nothing changes when the
    // host cannot lend frames.
    void install(AVCodecContext* decoder);
    // When `picture` (of `layout`'s chroma factors) lies in one buffer of ours: its layout there
    // and a loan that keeps the buffer for the slot; the slot gives the loan back.
    bool lend(const AVFrame* picture, uint8_t h_factor, uint8_t v_factor, frame_layout* layout,
              frame_loan* loan) const;

  private:
    std::shared_ptr<decoder_buffer_pool> pool_;
};
