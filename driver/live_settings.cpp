/*
 * Routes a client's live setting: a new item restarts the display loop with it, and any other name
 * goes to apply_render_setting as not from the file.
 */
#include "driver/live_settings.h"

#include <cstring>

#include "driver/driver_settings.h"
#include "driver/hook_table.h"
#include "driver/render_config.h"
#include "runtime/runtime_api.h"

void driver_on_set(void* /*context*/, const char* name, const std::string& value) {
    if (name == nullptr) return;
    if (std::strcmp(name, "item") == 0) {
        // The same item again changes nothing, unlike a file's item line.
        if (value == output_media_item) return;
        request_restart();
        output_media_item_set_output_media_item(value.c_str());
        return;
    }
    apply_render_setting(name, value.c_str(), false);
}
