// What the KMS output is told to use: card, connector, mode and pixel format.
#pragma once

#include <cstdint>
#include <string>

namespace kms {

enum class ModeChoice {
    current,    // keep the mode the display shows: no monitor resync
    preferred,  // the connector's preferred mode
    size,       // WxH, or WxH@R
};

enum class PixelFormat { xrgb8888, rgb565 };

struct KmsSettings {
    std::string device;     // "" (first card with a connected connector), a path or pci:BUSID
    std::string connector;  // "" (first connected, preferring a lit one) or a name: "HDMI-A-1"
    ModeChoice mode = ModeChoice::current;
    unsigned width = 0, height = 0;
    unsigned refresh = 0;  // Hz; 0: any
    PixelFormat format = PixelFormat::xrgb8888;
    int buffers = 2;  // 2 or 3
};

// Reads a mode= value ("current", "preferred", "WxH", "WxH@R") into *settings. 0, or -1 with a
// one-line reason in *error and *settings unchanged.
int parse_mode_setting(const std::string& text, KmsSettings* settings, std::string* error);
// Reads a format= value ("xrgb8888", "rgb565"). 0, or -1 with a one-line reason.
int parse_format_setting(const std::string& text, KmsSettings* settings, std::string* error);

// The fourcc, bits per pixel and name of a format.
uint32_t format_fourcc(PixelFormat format);
unsigned format_bpp(PixelFormat format);
const char* format_name(PixelFormat format);
// The mode setting as written: "current", "preferred", "1280x720", "1280x720@50".
std::string mode_setting_text(const KmsSettings& settings);

}  // namespace kms
