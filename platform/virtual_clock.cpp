/*
 * Sleeps on CLOCK_MONOTONIC until an absolute time in microseconds, and finds the next vertical
 * blank by rounding the time up to a whole blank period counted in picoseconds.
 */
#include "platform/virtual_clock.h"

#include <time.h>

#include <cerrno>

namespace platform {

void sleep_until_monotonic_us(uint64_t when) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(when / 1000000u);
    ts.tv_nsec = static_cast<long>(when % 1000000u) * 1000;
    // Retried after signals; the absolute deadline does not move.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

uint64_t next_vblank_us(uint64_t now_us, uint64_t period_ps) {
    const unsigned __int128 now_ps = static_cast<unsigned __int128>(now_us) * 1000000u;
    const unsigned __int128 next_ps = (now_ps / period_ps + 1) * period_ps;
    return static_cast<uint64_t>((next_ps + 999999u) / 1000000u);
}

}  // namespace platform
