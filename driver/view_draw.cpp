#include "driver/view_draw.h"

#include <cstdio>
#include <cstring>

#include "driver/pixel_dispatch.h"
#include "driver/screen_snapshot.h"
#include "driver/video_output.h"
#include "driver/view_settings.h"
#include "fbdev/view_bars.h"
#include "runtime/item_shape.h"
#include "runtime/runtime_api.h"

namespace {

view_scaler scaler;
view_geometry in_force{};
bool drawn_once = false;
// Pages still showing what the view drew after it was left (every page of a flipping device).
int pages_to_clear = 0;
constexpr int kMostPages = 3;
// Frames that went through the scaler, and the time it took (us).
uint64_t scaled_frames = 0;
uint64_t scaling_us = 0;
bool told_window_outside = false;

// The window on this screen: all of it by default; a window set for a larger screen is cut.
view_rect window_on(uint32_t screen_w, uint32_t screen_h) {
    const view_rect whole{0, 0, screen_w, screen_h};
    if (view_setting.whole_screen) return whole;
    view_rect w = view_setting.window;
    if (w.x >= screen_w || w.y >= screen_h) {
        if (!told_window_outside) {
            std::fprintf(stderr,
                         "WARNING: window lies outside the visible %ux%u; using all of it\n",
                         screen_w, screen_h);
            told_window_outside = true;
        }
        return whole;
    }
    if (w.w > screen_w - w.x) w.w = screen_w - w.x;
    if (w.h > screen_h - w.y) w.h = screen_h - w.y;
    return w;
}

}  // namespace

void view_leave() {
    if (!drawn_once) return;
    drawn_once = false;
    pages_to_clear = kMostPages;
    view_bars_forget();
}

void view_clear_left(uint8_t* page, uint32_t rows, uint32_t line_length) {
    if (pages_to_clear == 0) return;
    --pages_to_clear;
    // Without a view the frame is drawn at its own size from the top left, on the black the
    // device had when it was opened: the bars and the scaled picture go.
    std::memset(page, 0, uint64_t{rows} * line_length);
}

bool draw_in_view(const view_planes& frame) {
    VideoOutput& output = video_output();
    const fb_var_screeninfo& var = output.format();
    frame_converter convert = choose_frame_converter(var);
    if (convert == nullptr) return false;
    const uint32_t bytes = (var.bits_per_pixel + 7) / 8;
    const uint32_t line = output.line_length();
    // The visible screen, never wider than a line of the mapping nor taller than a page.
    uint32_t rows = 0;
    output.draw_target(&rows);
    const uint32_t screen_w = var.xres < line / bytes ? var.xres : line / bytes;
    const uint32_t screen_h = var.yres < rows ? var.yres : rows;
    if (screen_w == 0 || screen_h == 0) return false;

    const item_shape shape = output_media_item_shape();
    view_request request;
    request.frame_w = frame.width;
    request.frame_h = frame.height;
    request.sar_num = shape.sar_num;
    request.sar_den = shape.sar_den;
    request.item_rotation = shape.rotation;
    request.fit = view_setting.fit;
    request.rotate = view_setting.rotate;
    request.window = window_on(screen_w, screen_h);
    const view_geometry g = compute_view(request);

    view_planes picture;
    const uint64_t start = monotonic_clock_us();
    if (!scaler.prepare(frame, g, &picture)) {
        std::fprintf(stderr, "Cannot fit a frame of %ux%u to the view\n", frame.width,
                     frame.height);
        return false;
    }
    if (picture.y != frame.y || picture.layout != frame.layout) {
        scaling_us += monotonic_clock_us() - start;
        ++scaled_frames;
    }
    in_force = g;
    drawn_once = true;

    const bar_layout bars{
        screen_w, screen_h, g.dest.x, g.dest.y, g.dest.w, g.dest.h, view_setting.background};
    // A failed page flip turns flipping off: the frame is drawn again where it shows.
    for (bool shown = false; !shown; shown = output.after_draw()) {
        output.before_draw();
        uint32_t page_rows = 0;
        uint8_t* page = output.draw_target(&page_rows);
        view_bars_draw(page, bars, var, line);
        uint8_t* dest = page + uint64_t{g.dest.y} * line + uint64_t{g.dest.x} * bytes;
        const frame_picture drawn{picture.layout,  picture.width, picture.height, picture.hfactor,
                                  picture.vfactor, picture.y,     picture.u,      picture.v};
        snapshot_keep(drawn, convert, var, &bars, g.dest.x, g.dest.y);
        draw_picture(convert, drawn, dest, picture.width, picture.height, line);
    }
    pages_to_clear = 0;
    return true;
}

std::string view_status_text() {
    if (view_setting.fit == view_fit::none || !drawn_once) return "";
    const view_rect& d = in_force.dest;
    const double mean_ms = scaled_frames == 0 ? 0.0
                                              : static_cast<double>(scaling_us) / 1000.0 /
                                                    static_cast<double>(scaled_frames);
    char text[160];
    std::snprintf(text, sizeof text, ",view=%u,%u,%ux%u,fit=%s,rotate=%u,vscale=%.2f", d.x, d.y,
                  d.w, d.h, fit_name(view_setting.fit), in_force.rotation, mean_ms);
    return text;
}
