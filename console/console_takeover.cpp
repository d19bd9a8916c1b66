/*
 * Decides whether to take the kernel framebuffer console for an output. It asks the replaceable
 * program check whether an X server runs, finds the framebuffer the console sits on, and takes the
 * console only when that framebuffer is the output's and the setting allows it.
 */
#include "console/console_takeover.h"

#include <cstdio>

#include "console/console_ownership.h"

// Defaults to the procfs scan; a test can point this at another function with the same signature.
int (*console_program_running)(const char*, procfs_path_in_use_info*, unsigned long,
                               unsigned int) = procfs_path_in_use;

bool take_console_if_needed(int index, int setting) {
    // With no info array only the count is used, and the scan stops after 40 matches.
    bool x11_running = console_program_running("/usr/bin/X", nullptr, 0, 40) > 0;
    if (x11_running) std::fprintf(stderr, "X11 is running\n");
    track_fbcon();
    // track_fbcon leaves fbcon_fbindex at -1 when the console's framebuffer is unknown, so any
    // non-negative index returns here.
    if (fbcon_fbindex != index) return false;
    bool take = setting > 0 || (setting < 0 && !x11_running);
    if (!take) return false;
    std::fprintf(stderr,
                 "The device is also occupied by the Linux kernel framebuffer console. I will "
                 "need to acquire ownership.\n");
    take_fbcon();
    return true;
}
