/*
 * Takes view settings by name and writes them into the global view_setting, which the display loop
 * reads at each frame. Each setting's parser checks its value in full before changing anything. A
 * bad value goes through refuse, which prints one warning and hands the reason to the runtime, and
 * the old value stays. kFits maps fit names to values in both directions. A window is also checked
 * against the visible size of the device when one is open.
 */
#include "driver/view_settings.h"

#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/video_output.h"
#include "runtime/runtime_api.h"

view_settings view_setting;

namespace {

// A refused value: one warning line, and the reason back to a client that set it live.
__attribute__((format(printf, 1, 2))) void refuse(const char* format, ...) {
    // Reasons longer than 159 characters are cut to fit the buffer.
    char reason[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    std::fprintf(stderr, "WARNING: %s\n", reason);
    vexa_set_refused(reason);
}

// Both spellings map to centre. fit_name returns the first match, so centre is reported as
// "centre".
const struct {
    const char* name;
    view_fit fit;
} kFits[] = {{"none", view_fit::none},     {"letterbox", view_fit::letterbox},
             {"crop", view_fit::crop},     {"stretch", view_fit::stretch},
             {"centre", view_fit::centre}, {"center", view_fit::centre}};

void apply_fit(const char* value) {
    for (const auto& f : kFits) {
        if (strcasecmp(value, f.name) == 0) {
            view_setting.fit = f.fit;
            return;
        }
    }
    refuse("fit=%s is not none, letterbox, crop, stretch or centre; keeping %s", value,
           fit_name(view_setting.fit));
}

void apply_rotate(const char* value) {
    char* end = nullptr;
    errno = 0;
    // Base 10, with the whole string required to be the number and errno catching overflow. "90"
    // is taken, while "90deg" and "45" are refused.
    const long degrees = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || errno != 0 ||
        (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)) {
        refuse("rotate=%s is not 0, 90, 180 or 270; keeping %u", value, view_setting.rotate);
        return;
    }
    view_setting.rotate = static_cast<unsigned>(degrees);
}

void apply_background(const char* value) {
    // strlen runs only once the first character is '#'. "#00FF80" passes and gives 0x00FF80.
    bool ok = value[0] == '#' && std::strlen(value) == 7;
    for (int i = 1; ok && i < 7; ++i)
        ok = std::strchr("0123456789abcdefABCDEF", value[i]) != nullptr;
    if (!ok) {
        refuse("background=%s is not #RRGGBB; keeping #%06X", value, view_setting.background);
        return;
    }
    // Six hex digits always fit in 32 bits, so the conversion needs no further check.
    view_setting.background = static_cast<uint32_t>(std::strtoul(value + 1, nullptr, 16));
}

// Four unsigned numbers separated by commas, nothing else.
bool parse_window(const char* value, uint32_t out[4]) {
    const char* p = value;
    for (int i = 0; i < 4; ++i) {
        // Each field must start with a digit, because strtoul alone would accept leading spaces or
        // a sign.
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        errno = 0;
        const unsigned long n = std::strtoul(p, &end, 10);
        // A limit of 65535 per field keeps x + w and y + h well inside 32 bits in the check
        // against the screen.
        if (errno != 0 || n > 65535) return false;
        out[i] = static_cast<uint32_t>(n);
        p = end;
        if (i < 3 && *p++ != ',') return false;
    }
    // "10,20,640,480" parses to {10, 20, 640, 480}. A trailing comma or a fifth field fails here.
    return *p == '\0';
}

void apply_window(const char* value) {
    // An empty value goes back to the whole screen.
    if (value[0] == '\0') {
        view_setting.whole_screen = true;
        return;
    }
    uint32_t n[4];
    if (!parse_window(value, n) || n[2] == 0 || n[3] == 0) {
        refuse("window=%s is not X,Y,W,H with W and H above 0; kept", value);
        return;
    }
    // Checked against the screen shown now; a later, smaller screen cuts it (see view_draw).
    const VideoOutput& output = video_output();
    const fb_var_screeninfo& var = output.format();
    // Checked only while a device is open. A window set with none open is taken as given and cut
    // when drawn.
    if (output.is_open() && (n[0] + n[2] > var.xres || n[1] + n[3] > var.yres)) {
        refuse("window=%s does not lie within the visible %ux%u; kept", value, var.xres, var.yres);
        return;
    }
    view_setting.whole_screen = false;
    view_setting.window = view_rect{n[0], n[1], n[2], n[3]};
}

}  // namespace

const char* fit_name(view_fit fit) {
    for (const auto& f : kFits) {
        if (f.fit == fit) return f.name;
    }
    // A value missing from the table is reported as "none".
    return "none";
}

// Names match without regard to case. True means the name was known, even when its value was
// refused.
bool apply_view_setting(const char* name, const char* value) {
    if (strcasecmp(name, "fit") == 0) {
        apply_fit(value);
    } else if (strcasecmp(name, "rotate") == 0) {
        apply_rotate(value);
    } else if (strcasecmp(name, "background") == 0) {
        apply_background(value);
    } else if (strcasecmp(name, "window") == 0) {
        apply_window(value);
    } else {
        return false;
    }
    return true;
}
