// The process's clock: CLOCK_MONOTONIC in microseconds, replaceable so pacing can be tested.
#pragma once

#include <cstdint>

// Microseconds of the test clock when one is installed, else of CLOCK_MONOTONIC: what pacing and
// the driver's timings follow.
uint64_t monotonic_clock_us();
// Microseconds of CLOCK_MONOTONIC whatever the test clock says: for deadlines and waits, which a
// test clock that stands still must not hold up.
uint64_t real_clock_us();
// Replaces the clock behind monotonic_clock_us (null: CLOCK_MONOTONIC).
extern uint64_t (*vexa_clock_override)();
