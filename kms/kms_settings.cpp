/*
 * Reads the mode= and format= text settings into KmsSettings, and maps a PixelFormat to its DRM
 * fourcc, bits per pixel and name. mode_setting_text writes a mode setting back in the form
 * parse_mode_setting reads.
 */
#include "kms/kms_settings.h"

#include <cstdlib>

#include "platform/drm_seam.h"

namespace kms {
namespace {

bool parse_number(const std::string& text, unsigned limit, unsigned* value) {
    // Allows at most five digits, all decimal, so strtoul cannot overflow and signs, spaces or
    // trailing text are refused. Zero and values above `limit` are refused too, for example "0" or
    // "20000" against 16384.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    if (number == 0 || number > limit) return false;
    *value = static_cast<unsigned>(number);
    return true;
}

}  // namespace

int parse_mode_setting(const std::string& text, KmsSettings* settings, std::string* error) {
    if (text == "current" || text == "preferred") {
        settings->mode = text == "current" ? ModeChoice::current : ModeChoice::preferred;
        // Clears any WxH@R left from an earlier setting.
        settings->width = settings->height = settings->refresh = 0;
        return 0;
    }
    const size_t x = text.find('x');
    const size_t at = text.find('@');
    unsigned width = 0, height = 0, refresh = 0;
    // For "1280x720@50", x is 4 and at is 8, so width is "1280", height is the 3 characters "720"
    // between them, and refresh is "50". Without @, substr to npos takes the rest of the text.
    // *settings is written only after every part has parsed.
    if (x == std::string::npos || !parse_number(text.substr(0, x), 16384, &width) ||
        !parse_number(text.substr(x + 1, at == std::string::npos ? at : at - x - 1), 16384,
                      &height) ||
        (at != std::string::npos && !parse_number(text.substr(at + 1), 1000, &refresh))) {
        *error = "mode \"" + text + "\" not understood (current, preferred, WxH or WxH@R)";
        return -1;
    }
    settings->mode = ModeChoice::size;
    settings->width = width;
    settings->height = height;
    settings->refresh = refresh;
    return 0;
}

int parse_format_setting(const std::string& text, KmsSettings* settings, std::string* error) {
    if (text == "xrgb8888" || text == "rgb565") {
        settings->format = text == "xrgb8888" ? PixelFormat::xrgb8888 : PixelFormat::rgb565;
        return 0;
    }
    *error = "format \"" + text + "\" not understood (xrgb8888 or rgb565)";
    return -1;
}

// Any format other than rgb565 maps to xrgb8888, here and in the two functions below.
uint32_t format_fourcc(PixelFormat format) {
    return format == PixelFormat::rgb565 ? platform::kDrmFormatRgb565
                                         : platform::kDrmFormatXrgb8888;
}

unsigned format_bpp(PixelFormat format) { return format == PixelFormat::rgb565 ? 16 : 32; }

const char* format_name(PixelFormat format) {
    return format == PixelFormat::rgb565 ? "rgb565" : "xrgb8888";
}

std::string mode_setting_text(const KmsSettings& settings) {
    if (settings.mode == ModeChoice::current) return "current";
    if (settings.mode == ModeChoice::preferred) return "preferred";
    std::string text = std::to_string(settings.width) + "x" + std::to_string(settings.height);
    if (settings.refresh) text += "@" + std::to_string(settings.refresh);
    return text;
}

}  // namespace kms
