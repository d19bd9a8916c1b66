// The KMS display as the driver's output: the kms room's open, frames and close, its settings,
// its status, the console hand-over and the CRTC record for --restore.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/crtc_record_file.h"
#include "driver/hook_table.h"
#include "driver/status_report.h"
#include "driver/video_output.h"
#include "driver/view_draw.h"
#include "fbdev/device_settings.h"
#include "fbdev/view_bars.h"
#include "kms/console_handover.h"
#include "kms/kms_output.h"
#include "runtime/runtime_api.h"

namespace {

// The colour fields of a format, as the converters and the bars read them.
fb_var_screeninfo format_fields(kms::PixelFormat format) {
    fb_var_screeninfo var{};
    if (format == kms::PixelFormat::rgb565) {
        var.bits_per_pixel = 16;
        var.red = {11, 5, 0};
        var.green = {5, 6, 0};
        var.blue = {0, 5, 0};
    } else {
        var.bits_per_pixel = 32;
        var.red = {16, 8, 0};
        var.green = {8, 8, 0};
        var.blue = {0, 8, 0};
    }
    return var;
}

void refuse(const std::string& reason) {
    std::fprintf(stderr, "Warning: %s\n", reason.c_str());
    vexa_set_refused(reason.c_str());
}

std::string record_path() {
    return vexa_file_metadir != nullptr ? crtc_record_path(vexa_file_metadir) : std::string();
}

class KmsVideoOutput final : public VideoOutput {
  public:
    int open(uint32_t width, uint32_t height) override {
        if (out_.is_open()) return 0;
        last_error_.clear();
        last_notes_.clear();
        give_back_left_over();
        const kms::KmsStatus status = out_.open(settings_, &last_error_);
        if (status != kms::KmsStatus::ok) {
            if (status == kms::KmsStatus::busy) last_error_ += "; trying again shortly";
            std::fprintf(stderr, "%s\n", last_error_.c_str());
            return -1;
        }
        frame_w_ = width;
        frame_h_ = height;
        vexa_set_fatal_give_back(give_back_on_fatal_signal);
        describe(out_.layout());
        // The CRTC is ours from here: a death that runs no code leaves it to --restore.
        const std::string path = record_path();
        if (!path.empty() && write_crtc_record(path, out_.saved()) != 0) {
            std::fprintf(stderr, "Warning: cannot write %s\n", path.c_str());
        }
        std::snprintf(record_path_, sizeof record_path_, "%s", path.c_str());
        take_console();
        std::fprintf(stderr, "Display: %s\n", out_.status_text().c_str());
        return 0;
    }

    void close() override {
        const bool was_open = out_.is_open();
        vexa_set_fatal_give_back(nullptr);
        record_path_[0] = '\0';
        out_.close();
        kms::release_console();
        view_bars_forget();
        drawing_ = false;
        frame_w_ = frame_h_ = 0;
        describe(kms::DrawTarget{});
        const std::string path = record_path();
        if (was_open && !path.empty()) ::unlink(path.c_str());
    }

    bool is_open() const override { return out_.is_open(); }
    bool opened_for(uint32_t width, uint32_t height) const override {
        return width == frame_w_ && height == frame_h_;
    }
    bool reopen_wanted() const override { return false; }

    const fb_var_screeninfo& format() const override { return var_; }
    uint32_t line_length() const override { return target_.pitch; }

    void before_draw() override {}

    uint8_t* draw_target(uint32_t* rows) override {
        // Asked again within one frame (the view measures first): the same buffer.
        if (!drawing_) {
            std::string error;
            if (out_.begin_frame(&target_, &error) != 0) {
                std::fprintf(stderr, "%s\n", error.c_str());
                *rows = 0;
                return nullptr;
            }
            drawing_ = true;
        }
        *rows = target_.height;
        return target_.pixels;
    }

    bool after_draw() override {
        if (!drawing_) return true;
        drawing_ = false;
        std::string error;
        if (out_.end_frame(&error) != 0) {
            std::fprintf(stderr, "%s\n", error.c_str());
            last_error_ = error;
        }
        return true;
    }

    bool apply_setting(const char* name, const char* value) override {
        std::string error;
        kms::KmsSettings next = settings_;
        if (strcasecmp(name, "device") == 0) {
            if (value[0] != '\0' && std::strncmp(value, "/dev/", 5) != 0 &&
                std::strncmp(value, "pci:", 4) != 0) {
                refuse(std::string("device=") + value +
                       " is not a card path or pci:BUSID; setting kept");
                return true;
            }
            next.device = value;
        } else if (strcasecmp(name, "connector") == 0) {
            next.connector = value;
        } else if (strcasecmp(name, "mode") == 0) {
            if (kms::parse_mode_setting(value, &next, &error) != 0) {
                refuse(error + "; setting kept");
                return true;
            }
        } else if (strcasecmp(name, "format") == 0) {
            if (kms::parse_format_setting(value, &next, &error) != 0) {
                refuse(error + "; setting kept");
                return true;
            }
        } else {
            return false;
        }
        settings_ = next;
        // Restarts even when unchanged, so setting it again opens the display anew.
        request_restart();
        return true;
    }

    void report(comm_socket_v4_packet* packet) override {
        comm_socket_v4_packet_write_nv_pair(packet, "*active", activity_text().c_str());
        comm_socket_v4_packet_write_nv_pair(packet, "*last error", last_error_.c_str());
        comm_socket_v4_packet_write_nv_pair(packet, "*last notes", last_notes_.c_str());
        comm_socket_v4_packet_write_nv_pair(packet, "*using device", out_.status_text().c_str());
        if (!out_.is_open()) {
            comm_socket_v4_packet_write_nv_pair(packet, "*using fbcon", "");
        } else {
            comm_socket_v4_packet_write_nv_pairf(packet, "*using fbcon", "%d",
                                                 kms::console_taken());
        }
    }

    // A fatal signal: the CRTC back as found; its record goes once nothing is left to restore.
    void give_back_now() {
        if (out_.put_back_now() == 0 && record_path_[0] != '\0') ::unlink(record_path_);
    }

  private:
    static void give_back_on_fatal_signal();

    // A record here at open was left by a run killed outright: its CRTC goes back first, so
    // that this run saves the display as the user had it.
    void give_back_left_over() {
        const std::string path = record_path();
        kms::CrtcRecord record;
        if (path.empty() || read_crtc_record(path, &record) != 0) return;
        std::string error;
        if (kms::restore_crtc(record, &error) == kms::KmsStatus::ok) {
            std::fprintf(stderr, "Put back the display of %s that a killed run left\n",
                         record.device);
            ::unlink(path.c_str());
        } else {
            std::fprintf(stderr, "Could not put the display of %s back: %s\n", record.device,
                         error.c_str());
        }
    }
    void describe(const kms::DrawTarget& shape) {
        target_ = shape;
        var_ = format_fields(shape.format);
        var_.xres = shape.width;
        var_.yres = shape.height;
        var_.xres_virtual = shape.pitch / ((var_.bits_per_pixel + 7) / 8);
        var_.yres_virtual = shape.height;
    }

    // The kernel's console, when it sits on this card's framebuffer emulation, is handed over
    // as the framebuffer output does, so that its cursor never blinks over the video.
    void take_console() {
        if (kms::take_console(take_fbcon_setting)) last_notes_ += "Taking fbcon. ";
    }

    std::string activity_text() const {
        if (!out_.is_open() || var_.bits_per_pixel == 0) return "0" + process_status_text();
        char text[256];
        std::snprintf(text, sizeof text,
                      "1,bpp=%u,argbw=%u:%u:%u:%u,argbp=%u:%u:%u:%u,efd=%llu,res=%ux%u,"
                      "flips=%d,late=%llu",
                      var_.bits_per_pixel, var_.transp.length, var_.red.length, var_.green.length,
                      var_.blue.length, var_.transp.offset, var_.red.offset, var_.green.offset,
                      var_.blue.offset, static_cast<unsigned long long>(output_play_dropped_frames),
                      var_.xres, var_.yres, out_.flipping() ? 1 : 0,
                      static_cast<unsigned long long>(out_.frames_while_pending()));
        return text + view_status_text() + process_status_text();
    }

    kms::KmsOutput out_;
    // Three buffers: the next frame is drawn while one is shown and one waits for its flip, so
    // the loop never stops for the vertical blank unless it runs a whole refresh ahead.
    kms::KmsSettings settings_ = [] {
        kms::KmsSettings s;
        s.buffers = 3;
        return s;
    }();
    kms::DrawTarget target_;
    fb_var_screeninfo var_{};
    bool drawing_ = false;
    uint32_t frame_w_ = 0, frame_h_ = 0;
    std::string last_error_, last_notes_;
    char record_path_[4096] = {};  // prepared: the signal handler may not allocate
};

KmsVideoOutput kms_output;

void KmsVideoOutput::give_back_on_fatal_signal() { kms_output.give_back_now(); }

}  // namespace

VideoOutput& kms_video_output() { return kms_output; }
