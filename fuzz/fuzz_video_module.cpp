// The video module (FFmpeg) with any bytes as a media file: opened through an I/O context over the
// input, its pictures decoded and written into a frame slot as the display loop has them made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "frames/frame_layout.h"
#include "frames/frame_slot.h"
#include "media/ffmpeg_module.h"
#include "platform/clock.h"

extern "C" media_source* vexa_ffmpeg_source_open(const ffmpeg_host* host,
                                                 const item_description& spec,
                                                 open_outcome* outcome, std::string* error);

namespace {
// Pictures larger than this are not decoded: the containers and decoders' parsing is what is
// fuzzed, and huge buffers per input would only slow the search down.
constexpr uint64_t kLargestFilled = 4u << 20;
constexpr int kMaxFills = 64;

void serve_nothing() {}
bool never_stop() { return false; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const ffmpeg_host host = {{serve_nothing, never_stop, real_clock_us},
                              frame_slot_prepare,
                              frame_layout_compute,
                              vexa_next_frame_id,
                              &bytes,
                              frame_memory_create,
                              frame_memory_free,
                              frame_slot_lend};
    item_description spec;
    spec.type = item_description::kind::stream;
    spec.name = "memory";
    open_outcome outcome;
    std::string error;
    std::unique_ptr<media_source> source(vexa_ffmpeg_source_open(&host, spec, &outcome, &error));
    if (!source) {
        // Bytes in memory either open or are broken, with a reason; they are never "not yet".
        if (outcome != open_outcome::broken || error.empty()) std::abort();
        return 0;
    }
    if (source->format().layout.buffer_bytes > kLargestFilled) return 0;
    vexa_frame_slot slot;
    fill_status status = fill_status::frame;
    for (int i = 0;
         i < kMaxFills && (status == fill_status::frame || status == fill_status::pending); ++i)
        status = source->fill(&slot, static_cast<uint64_t>(i));
    frame_slot_release(&slot);
    return 0;
}
