// The picture a virtual CRTC scans out, read from its framebuffer.
#include <cstring>

#include "platform/png_file.h"
#include "platform/virtual_kms.h"

namespace platform {
namespace {

// Reads one pixel in little-endian order. Any format other than RGB565 is read as XRGB8888, whose
// bytes lie in memory as B, G, R, X; bytes 2, 1, 0 therefore give R, G, B.
void to_rgb(const uint8_t* in, uint32_t format, uint8_t* out) {
    if (format == kDrmFormatRgb565) {
        uint16_t pixel = static_cast<uint16_t>(in[0] | in[1] << 8);
        // Example: red 0x1f becomes 0xf8|0x07 = 0xff, and green 0x20 becomes 0x80|0x02 = 0x82, so
        // full scale maps to 255.
        uint8_t r = pixel >> 11, g = (pixel >> 5) & 0x3f, b = pixel & 0x1f;
        // Bit replication, so every stored bit reads back.
        out[0] = static_cast<uint8_t>(r << 3 | r >> 2);
        out[1] = static_cast<uint8_t>(g << 2 | g >> 4);
        out[2] = static_cast<uint8_t>(b << 3 | b >> 2);
        return;
    }
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
}

}  // namespace

int VirtualKms::shown_rgb(std::vector<uint8_t>* rgb, unsigned* width, unsigned* height,
                          std::string* error, bool pending_too) {
    // Settling first lets flips whose vertical blank has passed count as shown.
    settle();
    // Uses the CRTC last shown. If no card has that id, it falls back to the first CRTC with a
    // valid mode, searching cards and CRTCs in order.
    const VirtualKmsCrtc* shown = crtc(last_shown_crtc_);
    for (auto& card : cards_) {
        for (const VirtualKmsCrtc& c : card->crtcs) {
            if (!shown && c.state.mode_valid) shown = &c;
        }
    }
    const VirtualKmsFramebuffer* fb = nullptr;
    if (shown && shown->state.mode_valid) {
        // Framebuffer ids start at 1000 on each card, so the same id can exist on several cards;
        // only the card that owns the chosen CRTC is searched.
        for (auto& card : cards_) {
            const uint32_t id = pending_too && shown->pending_buffer != 0 ? shown->pending_buffer
                                                                          : shown->state.buffer_id;
            auto found = card->framebuffers.find(id);
            bool ours = false;
            for (const VirtualKmsCrtc& c : card->crtcs) ours = ours || &c == shown;
            if (ours && found != card->framebuffers.end()) fb = &found->second;
        }
    }
    if (!fb) {
        if (error) *error = "no virtual KMS CRTC shows a picture";
        return -1;
    }
    const DrmCrtc& state = shown->state;
    *width = state.mode.hdisplay;
    *height = state.mode.vdisplay;
    const uint32_t bytes = fb->format == kDrmFormatRgb565 ? 2 : 4;
    // The picture has the mode's display size rather than the framebuffer's. Reading starts at the
    // CRTC's x,y offset and steps one framebuffer pitch per row.
    rgb->resize(uint64_t{*width} * *height * 3);
    uint8_t* out = rgb->data();
    for (uint32_t y = 0; y < *height; ++y) {
        const uint8_t* in = fb->buffer->memory.data() + (uint64_t{state.y} + y) * fb->pitch +
                            uint64_t{state.x} * bytes;
        for (uint32_t x = 0; x < *width; ++x, in += bytes, out += 3) to_rgb(in, fb->format, out);
    }
    return 0;
}

// Encodes the same picture shown_rgb returns; any error comes from shown_rgb or from the PNG
// write.
int VirtualKms::write_snapshot(const char* path, std::string* error, bool pending_too) {
    std::vector<uint8_t> rgb;
    unsigned width = 0, height = 0;
    if (shown_rgb(&rgb, &width, &height, error, pending_too) != 0) return -1;
    return write_rgb_png(path, width, height, rgb.data(), error);
}

}  // namespace platform
