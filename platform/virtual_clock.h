// The clock the emulated devices follow: their vertical blanks and page-flip events come on it.
// CLOCK_MONOTONIC unless a test sets its own.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace platform {

void sleep_until_monotonic_us(uint64_t when);

struct VirtualClock {
    std::function<uint64_t()> now_us = real_clock_us;
    std::function<void(uint64_t)> sleep_until_us = sleep_until_monotonic_us;

    // Either may be null to keep the current one.
    void set(std::function<uint64_t()> now, std::function<void(uint64_t)> sleep_until) {
        if (now) now_us = std::move(now);
        if (sleep_until) sleep_until_us = std::move(sleep_until);
    }
};

// When (us, rounded up) the first vertical blank after now_us comes on a display whose blanks
// fall on the multiples of period_ps (> 0) picoseconds.
uint64_t next_vblank_us(uint64_t now_us, uint64_t period_ps);

}  // namespace platform
