#include "driver/render_config.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/config_file.h"
#include "driver/driver_settings.h"
#include "driver/hook_table.h"
#include "driver/video_output.h"
#include "driver/view_settings.h"
#include "fbdev/device_choice.h"
#include "fbdev/device_settings.h"
#include "fbdev/vsync.h"
#include "runtime/runtime_api.h"

namespace {

// A refused setting: the warning on standard error, and the reason back to a client that set it
// live.
void refuse(const char* prefix, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", prefix, reason.c_str());
    vexa_set_refused(reason.c_str());
}

// strtol's reading of text as an int. A number beyond the int range is refused with a warning, so
// that the setting keeps its value instead of taking a wrapped or clamped one.
bool setting_number(const char* name, const char* value, const char* text, int base, int* out) {
    errno = 0;
    const long number = std::strtol(text, nullptr, base);
    if (errno == ERANGE || number > INT_MAX || number < INT_MIN) {
        refuse("Warning", std::string(name) + "=" + value + " is out of range, setting kept");
        return false;
    }
    *out = static_cast<int>(number);
    return true;
}

void apply_device(const char* name, const char* value) {
    int index = -1;
    if (std::strncmp(value, "/dev/fb", 7) == 0 &&
        !setting_number(name, value, value + 7, 0, &index))
        return;
    device_setting.clear();
    fb_index_setting = -1;
    if (std::strncmp(value, "pci:", 4) == 0) {
        device_setting = value;
    } else if (std::strncmp(value, "/dev/fb", 7) == 0) {
        fb_index_setting = index;
    }
}

void apply_config_line(char* name, char* value) {
    if (std::strcmp(name, "item") == 0) {
        // Every "item" line resets, whether or not it names the current item.
        request_restart();
        output_media_item_set_output_media_item(value);
    } else {
        apply_render_setting(name, value, true);
    }
}

// Neither the item nor the connection depends on it: no restart.
void apply_vsync(const char* value) {
    char* end = nullptr;
    const long mode = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || mode < vsync_off || mode > vsync_flip) {
        refuse("WARNING", std::string("vsync=") + value + " is not 0, 1 or 2; keeping " +
                              std::to_string(vsync_setting));
        return;
    }
    change_vsync_setting(static_cast<int>(mode));
}

}  // namespace

void apply_render_setting(const char* name, const char* value, bool from_file) {
    int number = 0;
    if (video_output().apply_setting(name, value)) return;
    if (std::strcmp(name, "autostart item") == 0) {
        if (setting_number(name, value, value, 10, &number)) autostart_item = number > 0;
    } else if (strcasecmp(name, "realtime process") == 0 || strcasecmp(name, "lock memory") == 0) {
        if (!from_file) {
            vexa_set_refused((std::string(name) + " takes effect only at start-up").c_str());
            return;
        }
        bool* flag = strcasecmp(name, "lock memory") == 0 ? &vexa_do_mlock : &vexa_run_as_realtime;
        if (setting_number(name, value, value, 0, &number)) *flag = number > 0;
    } else if (strcasecmp(name, "take framebuffer console") == 0) {
        int take = -1;
        if (value[0] != '\0' && !setting_number(name, value, value, 10, &take)) return;
        if (take != take_fbcon_setting) {
            request_restart();
            take_fbcon_setting = take;
        }
    } else if (strcasecmp(name, "device") == 0) {
        // Restarts even when unchanged, so setting it again reopens the device.
        apply_device(name, value);
        request_restart();
    } else if (strcasecmp(name, "vsync") == 0) {
        apply_vsync(value);
    } else if (!apply_view_setting(name, value) && !from_file) {
        // The file's unknown names are passed over quietly; a client is told.
        vexa_set_refused((std::string("unknown setting '") + name + "'").c_str());
    }
}

namespace {

// Calls `apply` with each name=value line of the text.
void for_each_setting(const std::string& text, void (*apply)(char* name, char* value)) {
    // Editors on other systems put a byte-order mark before the first name.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    char line[kMaxConfigLine + 1];
    for (unsigned number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const size_t length = end - start;
        if (length > kMaxConfigLine) {
            // Applying any piece of it could turn the tail of a comment into a setting.
            std::fprintf(stderr,
                         "Warning: configuration line %u is longer than %zu bytes, skipped\n",
                         number, kMaxConfigLine);
            start = end + 1;
            continue;
        }
        std::memcpy(line, text.data() + start, length);
        line[length] = '\0';
        start = end + 1;
        chomp(line);
        char* name = nullptr;
        char* value = nullptr;
        divide_name_equ_value_pair(line + std::strspn(line, " \t"), &name, &value);
        if (name != nullptr && value != nullptr) apply(name, value);
    }
}

}  // namespace

int load_render_config(const char* path) {
    std::string text;
    if (!read_config_text(path, &text)) return -1;

    // Defaults the file may override; no other setting is reset.
    output_media_item_set_output_media_item("");
    vexa_run_as_realtime = true;
    vexa_do_mlock = true;
    for_each_setting(text, apply_config_line);
    return 0;
}

std::string configured_device_path() {
    std::string text;
    // The same device settings as the loader leaves later; the file's other settings wait.
    if (vexa_file && read_config_text(vexa_file, &text)) {
        for_each_setting(text, [](char* name, char* value) {
            if (strcasecmp(name, "device") == 0) apply_device(name, value);
        });
    }
    const int index = choose_fbdev_index();
    return index < 0 ? std::string() : "/dev/fb" + std::to_string(index);
}
