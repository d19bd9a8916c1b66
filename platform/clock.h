// The process's clock: CLOCK_MONOTONIC in microseconds, replaceable so pacing can be tested.
#pragma once

#include <cstdint>

// Microseconds of the test clock when one is installed, else of CLOCK_MONOTONIC.
uint64_t monotonic_clock_us();
// Replaces the clock behind monotonic_clock_us (null: CLOCK_MONOTONIC).
extern uint64_t (*vexa_clock_override)();
