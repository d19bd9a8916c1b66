// The dither's draws: the C library generator's sequence, as rand() gives it unseeded.
#pragma once

#include <string>

// The next value of the sequence.
int dither_draw();
// Starts the sequence again as srand(seed) would start rand()'s (tests and benchmarks).
void dither_draw_seed(unsigned seed);
// The sequence's position, to go back to it: *state gets what dither_draws_load needs. Without a
// private generator (the C library's rand() alone) nothing is kept and loading does nothing.
void dither_draws_save(std::string* state);
void dither_draws_load(const std::string& state);
