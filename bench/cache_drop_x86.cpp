// x86-64: CLFLUSHOPT where the processor has it (CLFLUSH serialises and takes several times as
// long), CLFLUSH otherwise.
#include <cpuid.h>
#include <immintrin.h>

#include "cache_drop.h"

namespace {

bool has_clflushopt() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 23)) != 0;
}

__attribute__((target("clflushopt"))) void drop_opt(const uint8_t* p, const uint8_t* end) {
    for (; p < end; p += 64) _mm_clflushopt(const_cast<uint8_t*>(p));
}

void drop_plain(const uint8_t* p, const uint8_t* end) {
    for (; p < end; p += 64) _mm_clflush(p);
}

}  // namespace

bool cache_drop(const uint8_t* p, size_t bytes) {
    static const bool opt = has_clflushopt();
    const uint8_t* line = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~63ul);
    (opt ? drop_opt : drop_plain)(line, p + bytes);
    _mm_mfence();
    return true;
}
