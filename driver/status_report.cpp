/*
 * Builds the driver's part of a status reply. fbdev_status_report writes name-value pairs from the
 * shared framebuffer state: an "*active" text, the last error and notes, the device path with its
 * identifier, and the console lockout. The "*active" text starts with 1 or 0 for whether a device
 * is open and mapped. While open it adds the pixel format, refresh rate, dropped frames,
 * resolution, vsync figures and the view's part, and it always ends with the process's shared
 * memory, memory and processor text. driver_on_report only forwards to the output in force.
 */
#include "driver/status_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/video_output.h"
#include "driver/view_draw.h"
#include "fbdev/fbdev_state.h"
#include "fbdev/vsync.h"
#include "runtime/runtime_api.h"

namespace {

// The format attribute lets the compiler check each call's arguments against its format string.
void append_format(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void append_format(std::string* out, const char* format, ...) {
    char buffer[192];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have. The append is clamped to what the
    // buffer holds, so a 250-character result appends 191 bytes. An error or empty result appends
    // nothing.
    if (n > 0) out->append(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// Frame rate in hertz from the mode's timings; false when they do not give one.
bool refresh_rate(const fb_var_screeninfo& var, double* rate) {
    // A zero pixel period gives no timing to work from.
    if (var.pixclock == 0) return false;
    // Each total is the visible size plus its margins and sync. For example, 88+1920+44+148 = 2200
    // and 36+1080+5+4 = 1125. With a pixclock of 6734 ps this gives 1e12 / (2200 * 1125 * 6734) ≈
    // 60.00 Hz.
    const uint32_t htotal = var.left_margin + var.xres + var.hsync_len + var.right_margin;
    const uint32_t vtotal = var.upper_margin + var.yres + var.vsync_len + var.lower_margin;
    if (htotal == 0 || vtotal == 0) return false;
    // pixclock is the pixel period in picoseconds.
    *rate = 1e12 / (static_cast<double>(htotal) * static_cast<double>(vtotal) *
                    static_cast<double>(var.pixclock));
    return true;
}

std::string activity_text() {
    std::string text;
    // A device counts as active only when it is both open and mapped.
    if (fbdev_fd >= 0 && fbdev_map != nullptr) {
        const fb_var_screeninfo& var = fbdev_var;
        text = "1";
        // Colour field widths and offsets are listed only above 8 bits per pixel. Palette modes
        // show only their depth.
        if (var.bits_per_pixel > 8) {
            append_format(&text, ",bpp=%u,argbw=%u:%u:%u:%u,argbp=%u:%u:%u:%u", var.bits_per_pixel,
                          var.transp.length, var.red.length, var.green.length, var.blue.length,
                          var.transp.offset, var.red.offset, var.green.offset, var.blue.offset);
        } else {
            append_format(&text, ",bpp=%u", var.bits_per_pixel);
        }
        double rate = 0;
        if (refresh_rate(var, &rate)) append_format(&text, ",vrate=%.2f", rate);
        append_format(&text, ",efd=%llu",
                      static_cast<unsigned long long>(output_play_dropped_frames));
        append_format(&text, ",res=%ux%u", var.xres, var.yres);
        // The vsync figures appear only while vsync is not set to off. A zero call count gives a
        // mean of 0 rather than a division by zero.
        if (vsync_setting != vsync_off) {
            // What is in force (the device may allow less than asked), and what waiting costs:
            // the calls that block until the blank, and their mean time in milliseconds.
            const double mean_ms =
                fbdev_vsync_calls == 0
                    ? 0.0
                    : static_cast<double>(fbdev_vsync_call_us) / 1000.0 / fbdev_vsync_calls;
            append_format(&text, ",vsync=%d,vwaits=%llu,vwait=%.2f", fbdev_vsync,
                          static_cast<unsigned long long>(fbdev_vsync_calls), mean_ms);
        }
        text += view_status_text();
    } else {
        text = "0";
    }
    // The process text is appended whether or not a device is active.
    text += process_status_text();
    return text;
}

}  // namespace

// The parts are joined in this order: shared memory, memory, processor.
std::string process_status_text() { return shm_status() + mem_status() + cpu_status(); }

void driver_on_report(void* /*context*/, comm_socket_v4_packet* packet) {
    video_output().report(packet);
}

void fbdev_status_report(comm_socket_v4_packet* packet) {
    comm_socket_v4_packet_write_nv_pair(packet, "*active", activity_text().c_str());
    comm_socket_v4_packet_write_nv_pair(packet, "*last error", fbdev_last_error.c_str());
    comm_socket_v4_packet_write_nv_pair(packet, "*last notes", fbdev_last_notes.c_str());
    // The identifier fills its 16 bytes with no terminator when it is that long.
    char id[sizeof fbdev_fix.id + 1];
    std::memcpy(id, fbdev_fix.id, sizeof fbdev_fix.id);
    id[sizeof fbdev_fix.id] = '\0';
    comm_socket_v4_packet_write_nv_pairf(packet, "*using device", "%s: %s",
                                         fbdev_using_device.c_str(), id);
    if (fbdev_fd < 0) {
        // With no device open the fbcon value is empty rather than a lockout count.
        comm_socket_v4_packet_write_nv_pair(packet, "*using fbcon", "");
    } else {
        comm_socket_v4_packet_write_nv_pairf(packet, "*using fbcon", "%d", fbcon_lockout);
    }
}
