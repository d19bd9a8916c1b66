/*
 * Defines the display loop's three driver flags, each starting false.
 */
#include "driver/driver_settings.h"

bool autostart_item = false;
bool restart_flag = false;
bool item_swap = false;
