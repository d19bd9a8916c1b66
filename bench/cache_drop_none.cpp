// Other processors: no portable way; their destinations stay where the last frame left them.
#include "cache_drop.h"

bool cache_drop(const uint8_t*, size_t) { return false; }
