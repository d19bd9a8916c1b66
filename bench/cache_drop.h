// Evicting a buffer from the processor's caches, one file per processor (chosen by the build).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes back and evicts every cache line of bytes at p; false where this build cannot.
bool cache_drop(const uint8_t* p, size_t bytes);
