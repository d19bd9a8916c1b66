// The usage text, printed on a bad or unknown switch and on --help.
#pragma once

#include "driver/driver_main.h"

void print_usage(const driver_program& program);
