/*
 * Prints the usage text to standard error: the program's name and summary, the common switches,
 * the program's own help when it has any, then the runtime's standard help.
 */
#include "driver/usage.h"

#include <cstdio>

#include "runtime/runtime_api.h"

void print_usage(const driver_program& program) {
    std::fprintf(stderr, "%s [options]\n", program.name);
    std::fprintf(stderr, "%s for Orvane 4.x\n", program.summary);
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, " --file <path of rendermgr config file>\n");
    std::fprintf(stderr, " --version                print the version and exit\n");
    if (program.help != nullptr) std::fputs(program.help, stderr);
    vexa_std_help();
}
