/*
 * Connects the driver to the runtime: install_driver_hooks stores the driver's callbacks in the
 * runtime's global hook pointers, and request_restart runs whichever reset hook is installed, then
 * raises restart_flag for the display loop.
 */
#include "driver/hook_table.h"

#include "driver/driver_settings.h"
#include "driver/live_settings.h"
#include "driver/media_hooks.h"
#include "driver/screen_snapshot.h"
#include "driver/status_report.h"
#include "pixel/kernel_table.h"
#include "runtime/runtime_api.h"
#include "runtime/snapshot_hook.h"

void install_driver_hooks() {
    vexa_on_report = driver_on_report;
    output_on_reset_media_item = driver_on_reset_media_item;
    output_driver_on_async_output_message = driver_on_async_output_message;
    vexa_on_set = driver_on_set;
    vexa_on_snapshot = snapshot_screen;
    // Not a hook, but what the driver tells the runtime for its own status pairs.
    vexa_pixel_level = pixel_kernels_level();
}

void call_reset_hook() {
    // No call is made while no reset hook is installed.
    if (output_on_reset_media_item != nullptr) output_on_reset_media_item();
}

void request_restart() {
    call_reset_hook();
    restart_flag = true;
    output_media_item_reconnect_at = 0;
}
