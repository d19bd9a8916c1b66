// Taking an output's device over from the kernel's framebuffer console.
#pragma once

#include "console/procfs_scan.h"

// Asks whether a program runs (the X server check); the procfs scan unless a test installs
// another.
extern int (*console_program_running)(const char* path, procfs_path_in_use_info* info,
                                      unsigned long info_count, unsigned int max_pids);

// The X11 check, then takes the console when it sits on framebuffer `index` and the setting
// allows it (-1 automatic: unless X11 runs; 0 never; > 0 always). True when it set out to take it.
bool take_console_if_needed(int index, int setting);
