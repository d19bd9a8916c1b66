// The traced program of bench/arm_model: calls each NEON row (and, built with
// -DARM_MODEL_LIBYUV, libyuv's arm64 rows) at two widths between calls of arm_model_mark(), so an
// instruction trace of the run holds each call's instructions between two marks. Prints one line
// per traced call, in order: the row's name and the width.
// Usage: arm_model_trace
#include <cstdint>
#include <cstdio>

#include "pixel/kernel_table.h"

// extern "C" keeps the symbol unmangled, and noinline plus the asm with a memory clobber keeps
// each call a real call that the compiler cannot drop, merge or move memory accesses across, so
// every traced row call sits between two of them in the instruction trace.
extern "C" __attribute__((noinline)) void arm_model_mark() { asm volatile("" ::: "memory"); }

#ifdef ARM_MODEL_LIBYUV
// libyuv's row functions (source/row_neon64.cc); the constants only steer arithmetic, not timing.
struct YuvConstants;
using libyuv_row = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                            const YuvConstants*, int);
extern "C" {
void I422ToRGB565Row_NEON(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                          const YuvConstants*, int);
void I422ToARGBRow_NEON(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                        const YuvConstants*, int);
void I444ToARGBRow_NEON(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                        const YuvConstants*, int);
void I422ToARGB1555Row_NEON(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                            const YuvConstants*, int);
void I422ToRGB24Row_NEON(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                         const YuvConstants*, int);
void I444ToRGB24Row_NEON(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                         const YuvConstants*, int);
}
#endif

namespace {

// The planes and out below are sized by kMaxWidth, so it must stay at least the largest width
// here.
constexpr unsigned kWidths[] = {384, 1152};
constexpr unsigned kMaxWidth = 1152;

alignas(64) uint8_t y_plane[kMaxWidth];
alignas(64) uint8_t u_plane[kMaxWidth];
alignas(64) uint8_t v_plane[kMaxWidth];
// Four bytes per pixel covers the widest output written here: the 4-byte rgb888 rows and libyuv's
// ARGB rows.
alignas(64) uint8_t out[kMaxWidth * 4];

// These label entry[p][c] in the printed lines, so their order has to follow the kernel table's
// pixel kinds and chroma layouts.
const char* const kKinds[] = {"rgb565", "rgb555", "rgb888", "rgb24"};
const char* const kLayouts[] = {"444", "422", "411"};

}  // namespace

int main() {
    for (unsigned i = 0; i < kMaxWidth; ++i) {
        // The product is reduced before 16 is added, so Y stays in 16..235 and U and V in 16..240;
        // for i = 10, Y is 16 + 370 % 220 = 166.
        y_plane[i] = uint8_t(16 + i * 37 % 220);
        u_plane[i] = uint8_t(16 + i * 53 % 225);
        v_plane[i] = uint8_t(16 + i * 71 % 225);
    }
    size_t levels = 0;
    // The ladder's size picks the last ladder level: table 0 is the C table and ladder entry i
    // builds table i + 1.
    pixel_isa_levels(&levels);
    const pixel_kernel_table table = pixel_build_kernel_table(levels);
    for (int p = 0; p < kPixelKinds; ++p) {
        for (int c = 0; c < kChromaLayouts; ++c) {
            const pixel_kernel& kernel = table.entry[p][c];
            yuv_to_rgb_fp_coefficients k;
            // Coefficients are prepared outside the marks, so only the row's own instructions fall
            // between them.
            pixel_prepare_for(kernel, standard_yuv_coefficients, &k);
            for (unsigned w : kWidths) {
                arm_model_mark();
                kernel.row(y_plane, u_plane, v_plane, out, w, k);
                arm_model_mark();
                // Printed after the closing mark, so printf stays out of the traced span, and the
                // lines come out in the same order as the spans.
                std::printf("%s/%s/%s %u\n", kernel.level, kKinds[p], kLayouts[c], w);
            }
        }
    }
#ifdef ARM_MODEL_LIBYUV
    alignas(64) static uint8_t constants[512] = {};
    // YuvConstants is only declared here, so the zeroed bytes are passed through a cast pointer
    // and never read by this code.
    const auto* yc = reinterpret_cast<const YuvConstants*>(constants);
    const struct {
        const char* name;
        libyuv_row row;
    } peers[] = {{"I422ToRGB565", I422ToRGB565Row_NEON}, {"I422ToARGB", I422ToARGBRow_NEON},
                 {"I444ToARGB", I444ToARGBRow_NEON},     {"I422ToARGB1555", I422ToARGB1555Row_NEON},
                 {"I422ToRGB24", I422ToRGB24Row_NEON},   {"I444ToRGB24", I444ToRGB24Row_NEON}};
    for (const auto& peer : peers) {
        for (unsigned w : kWidths) {
            arm_model_mark();
            // libyuv's rows take the width as int.
            peer.row(y_plane, u_plane, v_plane, out, yc, int(w));
            arm_model_mark();
            std::printf("libyuv/%s %u\n", peer.name, w);
        }
    }
#endif
    return 0;
}
