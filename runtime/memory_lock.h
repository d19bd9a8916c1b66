// Locking the process's memory so that playing never waits for a page to come back from swap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Locks every page the process uses now or later, each once it is first touched (MCL_ONFAULT):
// library code that never runs is not read in for it. Kernels without MCL_ONFAULT (before 4.4)
// refuse it with EINVAL; then all mapped pages are locked as before. `lock_all` is mlockall (tests
// pass their own). 0, or -1 with errno from the last attempt.
int vexa_lock_memory(int (*lock_all)(int flags));

// Keeps locked memory to what the process uses: one malloc arena (each thread's arena reserves
// 64 MB, all of it counted as locked) and 2 MB thread stacks instead of 8 MB. Before any thread
// starts.
void vexa_lock_memory_limit_reserves();

// One line of /proc/self/maps, as far as trimming needs it.
struct memory_mapping {
    uint64_t start = 0, end = 0;
    std::string perms;  // "r-xp"
    std::string path;   // empty for anonymous memory
};
memory_mapping memory_mapping_parse(const std::string& line);

// A locked library mapping counts whole, though only the pages its code ran on are in memory:
// the private mappings of files (code, constants, initialised data, gaps) are the ones to unlock
// and then lock again page by page where they are in use. Anonymous and shared memory stays
// locked as it is: it is what the process fills.
bool memory_mapping_trimmable(const memory_mapping& m);

// Once the set of loaded libraries changed (the video module and its libraries came in) and the
// process has run on a while, trims the locks of the libraries' mappings to the pages in use.
// Cheap when there is nothing to do: the display loop calls it on every turn.
void vexa_lock_memory_trim_when_due(uint64_t now_us);
