/*
 * Builds the table of row kernels: the scalar reference fills every entry, then each
 * instruction-set level within the VEXA_CPU limit that the processor runs overwrites its entries,
 * lowest first. The active table and its level name are built once, on first use.
 */
#include "pixel/kernel_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

pixel_kernel_table pixel_build_kernel_table(size_t top) {
    pixel_kernel_table t{};
    pixel_fill_reference_kernels(&t);
    size_t count = 0;
    const pixel_isa_level* levels = pixel_isa_levels(&count);
    // Ladder index i is level i + 1, so top 0 keeps only the reference and top 2 fills at most the
    // first two ladder entries.
    for (size_t i = 0; i < count && i + 1 <= top; ++i) {
        if (levels[i].available()) levels[i].fill(&t);
    }
    return t;
}

size_t pixel_level_limit(const char* vexa_cpu) {
    size_t count = 0;
    const pixel_isa_level* levels = pixel_isa_levels(&count);
    if (!vexa_cpu || !*vexa_cpu) return count;
    if (std::strcmp(vexa_cpu, "c") == 0) return 0;
    for (size_t i = 0; i < count; ++i) {
        // Level 0 is "c", so the ladder's first name maps to 1.
        if (std::strcmp(vexa_cpu, levels[i].name) == 0) return i + 1;
    }
    std::string known = "c";
    for (size_t i = 0; i < count; ++i) known += std::string(", ") + levels[i].name;
    std::fprintf(stderr,
                 "WARNING: VEXA_CPU=%s is not one of %s; using every level this processor has\n",
                 vexa_cpu, known.c_str());
    return count;
}

namespace {

struct active_kernels {
    pixel_kernel_table table;
    const char* level;  // the highest level in the table
};

const active_kernels& active() {
    // Built once, on first use; a function-local static is safe against concurrent first calls.
    static const active_kernels a = [] {
        const size_t top = pixel_level_limit(std::getenv("VEXA_CPU"));
        active_kernels out{pixel_build_kernel_table(top), "c"};
        size_t count = 0;
        const pixel_isa_level* levels = pixel_isa_levels(&count);
        for (size_t i = 0; i < count && i + 1 <= top; ++i) {
            // Later levels overwrite earlier ones, so this ends at the highest available level
            // within the limit.
            if (levels[i].available()) out.level = levels[i].name;
        }
        return out;
    }();
    return a;
}

}  // namespace

const pixel_kernel_table& pixel_kernels() { return active().table; }

const char* pixel_kernels_level() { return active().level; }

void pixel_prepare_for(const pixel_kernel& kernel, const yuv_to_rgb_coefficients& table,
                       yuv_to_rgb_fp_coefficients* out) {
    pixel_prepare_form(kernel.form, table, out);
}
