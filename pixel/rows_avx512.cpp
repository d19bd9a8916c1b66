// AVX-512 entries of the kernel table: thirty-two 16-bit lanes a step, four blocks at a time.
#include "pixel/isa_levels.h"
#include "pixel/simd_ops_avx512.h"
#include "pixel/vector_kernels.h"

void pixel_fill_avx512_kernels(pixel_kernel_table* t) {
    pixel_simd::fill_vector_kernels<__m512i>(t, "avx512");
}
