// arm64: DC CIVAC, which Linux lets user programs run.
#include "cache_drop.h"

bool cache_drop(const uint8_t* p, size_t bytes) {
    // The smallest data cache line, from CTR_EL0 (log2 of its size in words).
    uint64_t ctr = 0;
    asm volatile("mrs %0, ctr_el0" : "=r"(ctr));
    const uintptr_t line = uintptr_t(4) << ((ctr >> 16) & 15);
    for (uintptr_t a = reinterpret_cast<uintptr_t>(p) & ~(line - 1);
         a < reinterpret_cast<uintptr_t>(p) + bytes; a += line) {
        asm volatile("dc civac, %0" : : "r"(a) : "memory");
    }
    asm volatile("dsb ish" : : : "memory");
    return true;
}
