// The memory-bus floor: the plainest fast writes of as many bytes as one output frame.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_frame.h"
#include "floor_fill.h"

namespace {

// Only floor_fill is timed, over a destination dropped from the caches or left warm as
// bench_frames decides, and the bytes per iteration make its throughput comparable with the
// converters' frames.
void stream_write(benchmark::State& state, size_t bytes) {
    aligned_buffer dst(bytes);
    bench_frames(state, dst.data(), bytes, [&] { floor_fill(dst.data(), bytes); });
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

int register_all() {
    for (bench_size s : kSizes) {
        for (int bpp : {16, 24, 32}) {
            // For 1920x1080 at 24 bpp this is 1920 * 1080 * 24 / 8 = 6,220,800 bytes, worked in
            // size_t.
            const size_t bytes = size_t(s.width) * s.height * bpp / 8;
            benchmark::RegisterBenchmark(("floor/" + std::to_string(bpp) + "bpp/" +
                                          std::to_string(s.width) + "x" + std::to_string(s.height))
                                             .c_str(),
                                         [=](benchmark::State& st) { stream_write(st, bytes); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

// Runs during static initialisation, so every benchmark is registered before main starts.
const int registered = register_all();

}  // namespace
