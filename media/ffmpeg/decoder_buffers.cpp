#include "media/ffmpeg/decoder_buffers.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "media/ffmpeg/picture_writer.h"

namespace {
// Rows and planes start on 64 bytes: the most any decoder's vector code asks for (AVX-512).
constexpr uint32_t kAlign = 64;
// Past the last plane: decoders' vector code may read a little beyond a picture's last row.
constexpr uint64_t kTail = 2 * kAlign;
}  // namespace

// One buffer of the domain holding a whole picture.
struct pool_buffer {
    frame_memory memory;
    std::shared_ptr<decoder_buffer_pool> pool;  // kept alive while the buffer is out
};

// Buffers of one picture size, kept for the next pictures once the decoder and the slots are done
// with them. A decoder's threads take and give back; so does the driver's thread.
struct decoder_buffer_pool {
    const ffmpeg_host* host = nullptr;
    std::mutex lock;
    bool closed = false;
    uint64_t size = 0;                      // of the buffers kept
    std::vector<pool_buffer*> spare;        // free to hand out
    std::unordered_set<pool_buffer*> ours;  // every buffer, out or spare

    pool_buffer* take(const std::shared_ptr<decoder_buffer_pool>& self, uint64_t bytes) {
        std::vector<pool_buffer*> stale;
        pool_buffer* b = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (bytes != size) {
                // A new picture size: the spare buffers of the old one go.
                stale.swap(spare);
                for (pool_buffer* s : stale) ours.erase(s);
                size = bytes;
            }
            if (!spare.empty()) {
                b = spare.back();
                spare.pop_back();
            }
        }
        for (pool_buffer* s : stale) destroy(s);
        if (b) return b;
        frame_memory memory;
        if (host->memory_create(bytes, &memory) != 0) return nullptr;
        b = new pool_buffer{memory, self};
        std::lock_guard<std::mutex> hold(lock);
        ours.insert(b);
        return b;
    }

    // The decoder and every slot let go of it.
    static void give_back(void* opaque, uint8_t* /*data*/) {
        auto* b = static_cast<pool_buffer*>(opaque);
        decoder_buffer_pool* pool = b->pool.get();
        {
            std::lock_guard<std::mutex> hold(pool->lock);
            if (!pool->closed && b->memory.capacity == pool->size) {
                pool->spare.push_back(b);
                return;
            }
            pool->ours.erase(b);
        }
        destroy(b);
    }

    bool owns(const AVBufferRef* ref) {
        auto* b = static_cast<pool_buffer*>(av_buffer_get_opaque(ref));
        std::lock_guard<std::mutex> hold(lock);
        return ours.count(b) != 0 && ref->data == b->memory.data;
    }

    void close() {
        std::vector<pool_buffer*> stale;
        {
            std::lock_guard<std::mutex> hold(lock);
            closed = true;
            stale.swap(spare);
            for (pool_buffer* s : stale) ours.erase(s);
        }
        for (pool_buffer* s : stale) destroy(s);
    }

    // The last buffer may hold the last reference to its pool: the pool goes after the lock.
    static void destroy(pool_buffer* b) {
        std::shared_ptr<decoder_buffer_pool> pool = std::move(b->pool);
        pool->host->memory_free(b->memory);
        delete b;
    }
};

namespace {
int get_buffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    auto* pool = static_cast<std::shared_ptr<decoder_buffer_pool>*>(decoder->opaque);
    const picture_plan plan = picture_plan_for(static_cast<AVPixelFormat>(frame->format),
                                               AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
    if (!pool || !plan.native || !(decoder->codec->capabilities & AV_CODEC_CAP_DR1))
        return avcodec_default_get_buffer2(decoder, frame, flags);
    int width = frame->width, height = frame->height;
    int row_align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(decoder, &width, &height, row_align);
    for (int p = 0; p < 3; ++p)
        if (row_align[p] <= 0 || kAlign % static_cast<uint32_t>(row_align[p]) != 0)
            return avcodec_default_get_buffer2(decoder, frame, flags);
    frame_layout l;
    std::string error;
    if (width <= 0 || height <= 0 ||
        (*pool)->host->layout_compute(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                      plan.h_factor, plan.v_factor, kAlign, &l, &error) != 0)
        return avcodec_default_get_buffer2(decoder, frame, flags);
    const uint64_t bytes = l.buffer_bytes + kTail;
    pool_buffer* b = (*pool)->take(*pool, bytes);
    if (!b) return avcodec_default_get_buffer2(decoder, frame, flags);
    frame->buf[0] = av_buffer_create(b->memory.data, bytes, decoder_buffer_pool::give_back, b, 0);
    if (!frame->buf[0]) {
        decoder_buffer_pool::give_back(b, nullptr);
        return AVERROR(ENOMEM);
    }
    uint8_t* base = b->memory.data;
    frame->data[0] = base + l.y_offset;
    frame->data[1] = base + l.u_offset;
    frame->data[2] = base + l.v_offset;
    frame->linesize[0] = static_cast<int>(l.y_stride);
    frame->linesize[1] = frame->linesize[2] = static_cast<int>(l.c_stride);
    frame->extended_data = frame->data;
    return 0;
}

void unref(void* opaque) {
    auto* ref = static_cast<AVBufferRef*>(opaque);
    av_buffer_unref(&ref);
}
}  // namespace

decoder_buffers::decoder_buffers(const ffmpeg_host* host) {
    if (!host->memory_create || !host->memory_free || !host->slot_lend) return;
    pool_ = std::make_shared<decoder_buffer_pool>();
    pool_->host = host;
}

decoder_buffers::~decoder_buffers() {
    if (pool_) pool_->close();
}

void decoder_buffers::install(AVCodecContext* decoder) {
    if (!pool_) return;
    decoder->opaque = &pool_;
    decoder->get_buffer2 = get_buffer;
}

bool decoder_buffers::lend(const AVFrame* pic, uint8_t h_factor, uint8_t v_factor,
                           frame_layout* layout, frame_loan* loan) const {
    if (!pool_ || !pic->buf[0] || pic->buf[1] || !pool_->owns(pic->buf[0])) return false;
    if (pic->width <= 0 || pic->height <= 0 || pic->linesize[1] != pic->linesize[2]) return false;
    const uint8_t* base = pic->buf[0]->data;
    const uint64_t capacity = pic->buf[0]->size;
    frame_layout l;
    l.width = static_cast<uint32_t>(pic->width);
    l.height = static_cast<uint32_t>(pic->height);
    l.h_factor = h_factor;
    l.v_factor = v_factor;
    l.chroma_width = (l.width + h_factor - 1) / h_factor;
    l.chroma_lines = (l.height + v_factor - 1) / v_factor;
    uint64_t offset[3];
    for (int p = 0; p < 3; ++p) {
        const int stride = pic->linesize[p];
        const uint32_t row = p == 0 ? l.width : l.chroma_width;
        if (pic->data[p] < base || stride < static_cast<int>(row) || stride > UINT16_MAX)
            return false;
        offset[p] = static_cast<uint64_t>(pic->data[p] - base);
    }
    l.y_stride = static_cast<uint32_t>(pic->linesize[0]);
    l.c_stride = static_cast<uint32_t>(pic->linesize[1]);
    l.y_offset = offset[0];
    l.u_offset = offset[1];
    l.v_offset = offset[2];
    l.y_bytes = uint64_t{l.y_stride} * l.height;
    l.c_bytes = uint64_t{l.c_stride} * l.chroma_lines;
    // Every plane's rows, as the driver maps them, inside the buffer.
    const uint64_t ends[3] = {l.y_offset + l.y_bytes, l.u_offset + l.c_bytes,
                              l.v_offset + l.c_bytes};
    l.buffer_bytes = 0;
    for (uint64_t end : ends) l.buffer_bytes = end > l.buffer_bytes ? end : l.buffer_bytes;
    if (l.buffer_bytes > capacity || l.v_offset > UINT32_MAX || l.u_offset > UINT32_MAX)
        return false;
    AVBufferRef* ref = av_buffer_ref(pic->buf[0]);
    if (!ref) return false;
    auto* b = static_cast<pool_buffer*>(av_buffer_get_opaque(ref));
    *layout = l;
    *loan = frame_loan{b->memory.buffer, b->memory.data, b->memory.capacity, unref, ref};
    return true;
}
