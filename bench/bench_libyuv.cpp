// Peer: libyuv's planar YUV to RGB565 / ARGB / RGB24 conversions.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <string>
#include <vector>

#include "bench_frame.h"

namespace {

using i4xx_fn = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*,
                        int, int, int);

// cpu_mask: 0 for every level libyuv finds, or the levels it may use (libyuv::MaskCpuFlags).
void convert(benchmark::State& state, i4xx_fn fn, int hfactor, size_t pixel_size, bench_size s,
             int cpu_mask) {
    bench_planes planes(s.width, s.height);
    // A mask of 0 becomes -1, every flag libyuv finds; it is set before the loop and put back to
    // -1 after it, so the next benchmark is not held to these levels.
    libyuv::MaskCpuFlags(cpu_mask ? cpu_mask : -1);
    aligned_buffer dst(size_t(s.width) * s.height * pixel_size);
    // Chroma width rounded up: 1920 with h = 2 gives 960, and an odd 1921 would give 961.
    const int cstride = (s.width + hfactor - 1) / hfactor;
    // Only fn is timed. The I420 calls read height / 2 chroma rows at this stride, which fit in
    // the full-size planes.
    bench_frames(state, dst.data(), dst.size(), [&] {
        // The destination rows are packed: stride is width times bytes per pixel.
        fn(planes.y.data(), s.width, planes.u.data(), cstride, planes.v.data(), cstride, dst.data(),
           int(s.width * pixel_size), s.width, s.height);
    });
    libyuv::MaskCpuFlags(-1);
    state.SetBytesProcessed(int64_t(state.iterations()) * dst.size());
}

int register_all() {
    const struct {
        const char* name;
        i4xx_fn fn;
        // h is the horizontal chroma factor of the input, and size is the output's bytes per
        // pixel.
        int h;
        size_t size;
    } peers[] = {
        {"I420ToRGB565", libyuv::I420ToRGB565, 2, 2}, {"I422ToRGB565", libyuv::I422ToRGB565, 2, 2},
        {"I420ToARGB", libyuv::I420ToARGB, 2, 4},     {"I422ToARGB", libyuv::I422ToARGB, 2, 4},
        {"I444ToARGB", libyuv::I444ToARGB, 1, 4},     {"I420ToRGB24", libyuv::I420ToRGB24, 2, 3},
        {"I422ToRGB24", libyuv::I422ToRGB24, 2, 3},   {"I444ToRGB24", libyuv::I444ToRGB24, 1, 3}};
    // "libyuv": its best rows here; "libyuv-ssse3" (x86 only): its rows up to SSSE3, the peers of
    // our SSE2 level.
    struct level {
        const char* name;
        int mask;
    };
    std::vector<level> levels = {{"libyuv", 0}};
#if defined(__x86_64__) || defined(__i386__)
    // Limits libyuv to x86 code paths up to SSSE3.
    levels.push_back({"libyuv-ssse3", libyuv::kCpuInitialized | libyuv::kCpuHasX86 |
                                          libyuv::kCpuHasSSE2 | libyuv::kCpuHasSSSE3});
#endif
    for (bench_size s : kSizes) {
        for (const level& l : levels) {
            for (const auto& p : peers) {
                // Copied out because p refers into peers, which ends when register_all returns,
                // while the lambda captures by value and runs later.
                const auto fn = p.fn;
                const int h = p.h;
                const size_t px = p.size;
                const int mask = l.mask;
                benchmark::RegisterBenchmark(
                    (std::string(l.name) + "/" + p.name + "/" + std::to_string(s.width) + "x" +
                     std::to_string(s.height))
                        .c_str(),
                    [=](benchmark::State& st) { convert(st, fn, h, px, s, mask); })
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return 0;
}

const int registered = register_all();

}  // namespace
