// The driver's whole run: start-up, the display loop and teardown. The shipped programs and the
// test build share it; a program differs by its output and the switches that output adds.
#pragma once

class VideoOutput;

struct driver_program {
    const char* name;               // "vexa_out_fbdev": the usage and --version say it
    const char* summary;            // the usage's second line, before " for ..."
    VideoOutput* output = nullptr;  // null: the framebuffer output
    // A switch the runtime does not take: > 0 handled, < 0 malformed, 0 not one of these.
    int (*handle_switch)(char* arg) = nullptr;
    const char* help = nullptr;  // the usage lines of those switches
    // --restore: gives back what a killed run left taken; 0 once all is. Null: the runtime's.
    int (*restore)() = nullptr;
};

// Every run exits with status 1, an orderly stop included; only --version returns 0.
int driver_main(int argc, char** argv);  // vexa_out_fbdev
int driver_main(int argc, char** argv, const driver_program& program);
