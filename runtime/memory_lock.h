// Locking the process's memory so that playing never waits for a page to come back from swap.
#pragma once

// Locks every page the process uses now or later, each once it is first touched (MCL_ONFAULT):
// library code that never runs is not read in for it. Kernels without MCL_ONFAULT (before 4.4)
// refuse it with EINVAL; then all mapped pages are locked as before. `lock_all` is mlockall (tests
// pass their own). 0, or -1 with errno from the last attempt.
int vexa_lock_memory(int (*lock_all)(int flags));
