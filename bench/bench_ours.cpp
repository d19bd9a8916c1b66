// Ours: every kernel table entry at every instruction-set level this processor runs (a whole
// frame, line by line, chroma lines shared as the layout says), and the frame converters as the
// driver calls them (the best level, or the one VEXA_CPU allows).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_frame.h"
#include "pixel/frame_converters.h"
#include "pixel/kernel_table.h"

namespace {

// Converts a whole frame through one kernel entry line by line, sharing each chroma line across
// vfactor luma lines.
void level_frame(benchmark::State& state, const pixel_kernel& kernel, int vfactor, bench_size s) {
    bench_planes planes(s.width, s.height);
    aligned_buffer dst(size_t(s.width) * s.height * kernel.pixel_size);
    // Chroma width rounded up by the kernel's horizontal factor: 1920 / 4 = 480.
    const size_t cstride = (s.width + kernel.factor - 1) / kernel.factor;
    yuv_to_rgb_fp_coefficients k;
    pixel_prepare_for(kernel, standard_yuv_coefficients, &k);
    const size_t out_line = size_t(s.width) * kernel.pixel_size;
    // Lines sharing chroma lines go through the two-row entry where there is one, as the frame
    // converters do.
    const bool pairs = vfactor == 2 && kernel.row_pair != nullptr;
    bench_frames(state, dst.data(), dst.size(), [&] {
        for (int line = 0; line < s.height; ++line) {
            const size_t c = size_t(line / vfactor) * cstride;
            const uint8_t* y = planes.y.data() + size_t(line) * s.width;
            uint8_t* out = dst.data() + size_t(line) * out_line;
            if (pairs && line + 1 < s.height) {
                kernel.row_pair(y, y + s.width, planes.u.data() + c, planes.v.data() + c, out,
                                out + out_line, s.width, k);
                // Together with the loop's own step, this moves on two lines after a pair.
                ++line;
            } else {
                kernel.row(y, planes.u.data() + c, planes.v.data() + c, out, s.width, k);
            }
        }
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * dst.size());
}

// Calls a frame converter as the driver does; only the three strides of the layout are set, and
// the rest stays zero from the {} initialiser.
void frame(benchmark::State& state, frame_converter convert, size_t pixel_size, int hfactor,
           int vfactor, bench_size size) {
    bench_planes planes(size.width, size.height);
    aligned_buffer dst(size_t(size.width) * size.height * pixel_size);
    frame_image_shortcuts layout{};
    layout.y_stride = uint16_t(size.width);
    // Strides are held in uint16_t, so widths must stay under 65536.
    layout.u_stride = layout.v_stride = uint16_t((size.width + hfactor - 1) / hfactor);
    bench_frames(state, dst.data(), dst.size(), [&] {
        convert(dst.data(), &layout, size.width, size.height, uint8_t(hfactor), uint8_t(vfactor),
                planes.y.data(), planes.u.data(), planes.v.data(),
                uint32_t(size.width * pixel_size));
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * dst.size());
}

std::string dims(bench_size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Kept for the whole run: the benchmarks hold references into them.
struct level_tables {
    // Eight slots: the C table plus at most seven runnable ladder levels, as the loop below stops
    // at eight.
    std::string name[8];
    pixel_kernel_table table[8];
    size_t count = 0;
};

level_tables& runnable_levels() {
    // Built once and static, because each registered lambda keeps a reference to a kernel inside
    // these tables for the rest of the run.
    static level_tables levels = [] {
        level_tables l;
        l.name[0] = "c";
        l.table[0] = pixel_build_kernel_table(0);
        l.count = 1;
        size_t n = 0;
        const pixel_isa_level* ladder = pixel_isa_levels(&n);
        for (size_t i = 0; i < n && l.count < 8; ++i) {
            // Levels this processor cannot run are skipped, so count covers runnable tables only.
            if (!ladder[i].available()) continue;
            l.name[l.count] = ladder[i].name;
            // Table index is ladder index + 1, since index 0 is the C table.
            l.table[l.count] = pixel_build_kernel_table(i + 1);
            ++l.count;
        }
        return l;
    }();
    return levels;
}

int register_all() {
    const char* kinds[] = {"rgb565", "rgb555", "rgb888", "rgb24"};
    level_tables& levels = runnable_levels();
    for (bench_size s : kSizes) {
        const std::string d = "/" + dims(s);
        for (size_t l = 0; l < levels.count; ++l) {
            for (int p = 0; p < kPixelKinds; ++p) {
                for (const auto& lay : kLayouts) {
                    // The horizontal factor picks the table's chroma entry: 1 gives 0, 2 gives 1,
                    // and anything else gives 2. 422 and 420 therefore share entry 1 and differ
                    // only in v.
                    const int c = lay.h == 1 ? 0 : lay.h == 2 ? 1 : 2;
                    const pixel_kernel& kernel = levels.table[l].entry[p][c];
                    const int v = lay.v;
                    benchmark::RegisterBenchmark(
                        ("level/" + levels.name[l] + "/" + kinds[p] + "/" + lay.name + d).c_str(),
                        [&kernel, v, s](benchmark::State& st) { level_frame(st, kernel, v, s); })
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
        for (const auto& f : kFormats) {
            for (const auto& l : kLayouts) {
                // Copied to locals so that the by-value lambda does not depend on the loop
                // variables.
                const frame_converter conv = f.convert;
                const size_t px = f.pixel_size;
                const int h = l.h, v = l.v;
                benchmark::RegisterBenchmark(
                    ("frame/" + std::string(f.name) + "/" + l.name + d).c_str(),
                    [=](benchmark::State& st) { frame(st, conv, px, h, v, s); })
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return 0;
}

const int registered = register_all();

}  // namespace
