/*
 * Reads CLOCK_MONOTONIC in microseconds, or calls the installed test function instead when
 * vexa_clock_override is not null.
 */
#include "platform/clock.h"

#include <time.h>

uint64_t (*vexa_clock_override)() = nullptr;

uint64_t real_clock_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are truncated to whole microseconds.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t monotonic_clock_us() {
    return vexa_clock_override ? vexa_clock_override() : real_clock_us();
}
