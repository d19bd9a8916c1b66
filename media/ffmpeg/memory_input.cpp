/*
 * Gives FFmpeg an I/O context that reads from a string in memory instead of a file.
 * memory_input_open allocates a cursor and a 4096-byte buffer and passes both, with read_bytes and
 * seek_to, to avio_alloc_context; the library then calls those two with the cursor as opaque to
 * pull bytes and move the position. memory_input_close frees the cursor and buffer itself before
 * the context.
 */
#include "media/ffmpeg/memory_input.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace {
constexpr int kBufferBytes = 4096;

struct memory_cursor {
    const std::string* bytes;
    int64_t position;
};

int64_t length_of(const memory_cursor* c) { return static_cast<int64_t>(c->bytes->size()); }

int read_bytes(void* opaque, uint8_t* buffer, int size) {
    auto* c = static_cast<memory_cursor*>(opaque);
    const int64_t left = length_of(c) - c->position;
    // At or past the end the read reports AVERROR_EOF, not 0.
    if (left <= 0 || size <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buffer, c->bytes->data() + c->position, static_cast<size_t>(n));
    c->position += n;
    return n;
}

int64_t seek_to(void* opaque, int64_t offset, int whence) {
    auto* c = static_cast<memory_cursor*>(opaque);
    // Masking off the force flag lets the mode comparisons below see the plain whence.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return length_of(c);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = c->position;
    if (whence == SEEK_END) base = length_of(c);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    // Beyond the end is allowed (reads there meet the end); before the start is not.
    if (offset < -base) return AVERROR(EINVAL);
    // For example SEEK_END with offset 5 on 100 bytes leaves the position at 105.
    c->position = base + offset;
    return c->position;
}
}  // namespace

AVIOContext* memory_input_open(const std::string* bytes) {
    auto* cursor = static_cast<memory_cursor*>(av_malloc(sizeof(memory_cursor)));
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    AVIOContext* io = cursor && buffer ? avio_alloc_context(buffer, kBufferBytes, 0, cursor,
                                                            read_bytes, nullptr, seek_to)
                                       : nullptr;
    if (!io) {
        av_free(cursor);
        av_free(buffer);
        return nullptr;
    }
    *cursor = memory_cursor{bytes, 0};
    return io;
}

void memory_input_close(AVIOContext** io) {
    if (!*io) return;
    av_free((*io)->opaque);
    av_freep(&(*io)->buffer);  // FFmpeg may have replaced the buffer it was given
    avio_context_free(io);
}
