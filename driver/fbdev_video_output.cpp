// The framebuffer device as the driver's output: the fbdev room's open, vsync and close.
#include "driver/status_report.h"
#include "driver/video_output.h"
#include "fbdev/fbdev_state.h"
#include "fbdev/vsync.h"

namespace {

// Keeps no state of its own: each method forwards to the fbdev globals or the vsync functions, so
// whatever last set them is what this output reports.
class FbdevVideoOutput final : public VideoOutput {
  public:
    int open(uint32_t width, uint32_t height) override { return init_video_out(width, height); }
    void close() override { close_video_out(); }
    // Open means a non-negative descriptor in fbdev_fd.
    bool is_open() const override { return fbdev_fd >= 0; }
    bool opened_for(uint32_t width, uint32_t height) const override {
        return static_cast<int64_t>(width) == fbdev_frame_width &&
               static_cast<int64_t>(height) == fbdev_frame_height;
    }
    bool reopen_wanted() const override { return fbdev_reopen_wanted; }
    const fb_var_screeninfo& format() const override { return fbdev_var; }
    uint32_t line_length() const override { return fbdev_fix.line_length; }
    void before_draw() override { vsync_before_draw(); }
    uint8_t* draw_target(uint32_t* rows) override { return vsync_draw_target(rows); }
    bool after_draw() override { return vsync_after_draw(); }
    // Its settings are the driver's own (device, vsync, take framebuffer console).
    bool apply_setting(const char*, const char*) override { return false; }
    void report(comm_socket_v4_packet* packet) override { fbdev_status_report(packet); }
};

FbdevVideoOutput fbdev_output;
// The output that video_output() hands out: the framebuffer one until set_video_output names
// another.
VideoOutput* in_force = &fbdev_output;

}  // namespace

VideoOutput& fbdev_video_output() { return fbdev_output; }
VideoOutput& video_output() { return *in_force; }
void set_video_output(VideoOutput* output) {
    // Null falls back to the framebuffer output, so in_force is never null and video_output() can
    // always dereference it.
    in_force = output != nullptr ? output : &fbdev_output;
}
