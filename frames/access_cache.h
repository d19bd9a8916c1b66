// The frame access cache: the driver maps ranges of frame buffers through it, read-only, and
// mappings are given back once idle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/records.h"

extern vexa_global_access_cache* vexa_acc_cache;  // the driver's cache

// A new, empty cache.
vexa_global_access_cache* access_cache_new();
// Maps [offset, offset + length) of frame buffer `buffer` read-only; null when the range is
// outside it.
void* vexa_global_access_cache_quickfetch(vexa_global_access_cache* cache, uint32_t buffer,
                                          uint32_t offset, uint64_t length);
// Unmaps what has been idle a while, and what maps a buffer that is gone.
void vexa_global_access_cache_cleanup_idle(vexa_global_access_cache* cache);
size_t vexa_global_access_cache_mapping_count(const vexa_global_access_cache* cache);
// Unmaps everything and frees the cache.
void vexa_global_access_cache_destroy(vexa_global_access_cache* cache);
