// x86-64: SSE2 (always there), then AVX2 and AVX-512 where the processor and the kernel have them.
#include "pixel/isa_levels.h"

namespace {

bool have_sse2() { return __builtin_cpu_supports("sse2"); }
// Also means the kernel saves the wide registers (the processor's check includes it).
bool have_avx2() { return __builtin_cpu_supports("avx2"); }
// Byte and word operations on 64-byte vectors.
bool have_avx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

const pixel_isa_level kLadder[] = {
    {"sse2", have_sse2, pixel_fill_sse2_kernels},
    {"avx2", have_avx2, pixel_fill_avx2_kernels},
    {"avx512", have_avx512, pixel_fill_avx512_kernels},
};

}  // namespace

const pixel_isa_level* pixel_isa_levels(size_t* count) {
    *count = sizeof kLadder / sizeof kLadder[0];
    return kLadder;
}
