/*
 * Puts one runtime frame on the screen. It first makes sure the framebuffer is open for the
 * frame's size, then loads and checks the frame's layout and maps its Y, U and V planes. It
 * records those planes for the snapshot and draws them, either through the view or straight from
 * the top left with a converter chosen from the device format. show_frame then tells the runtime
 * when the frame was not shown, and keeps or discards the source frame depending on whether the
 * snapshot held on to its planes. last_frame_id and video_retry_at carry state from one frame to
 * the next.
 */
#include "driver/show_frame.h"

#include <cstdio>

#include "driver/pixel_dispatch.h"
#include "driver/screen_snapshot.h"
#include "driver/video_output.h"
#include "driver/view_draw.h"
#include "driver/view_settings.h"
#include "runtime/runtime_api.h"

// Id of the last frame drawn. It starts at UINT64_MAX, so a first frame with any other id is never
// taken for a duplicate.
uint64_t last_frame_id = UINT64_MAX;
// Monotonic time in microseconds before which no new open is tried. 0 lets the first open go
// ahead.
uint64_t video_retry_at = 0;

namespace {

// Two seconds between a failed open and the next try, so a missing device is not opened again on
// every frame.
constexpr uint64_t kVideoRetryHoldOffUs = 2000000;

// Makes sure the framebuffer is open for frames of this size. False when the frame cannot be shown
// now (open failed, or the hold-off after a failed open is running).
bool framebuffer_ready_for(uint32_t width, uint32_t height) {
    VideoOutput& output = video_output();
    if (output.is_open()) {
        // A view fits frames of any size: the device stays open when the size changes.
        const bool same_size =
            view_setting.fit != view_fit::none || output.opened_for(width, height);
        // An open device is kept when its size fits and no setting asked for a reopen. Otherwise
        // it is closed and opened anew below.
        if (same_size && !output.reopen_wanted()) return true;
        std::fprintf(stderr, same_size ? "Drawing mode change, reopening the framebuffer\n"
                                       : "Active frame size change detected\n");
        output.close();
    }
    // While the hold-off runs, the frame is dropped without touching the device.
    if (monotonic_clock_us() < video_retry_at) return false;
    if (output.open(width, height) != 0) {
        std::fprintf(stderr, "Failed to init video output\n");
        video_retry_at = monotonic_clock_us() + kVideoRetryHoldOffUs;
        // Gives back whatever the failed open took before the hold-off starts.
        output.close();
        return false;
    }
    return true;
}

uint8_t* map_plane(const uint16_t* refs, uint8_t plane, uint32_t offset, uint16_t last_line,
                   uint16_t stride, const char* failure) {
    const uint64_t length = (static_cast<uint64_t>(last_line) + 1) * stride;
    // The runtime's access cache maps that byte range of the referenced buffer. Null means it
    // could not, and the plane's message is printed.
    void* p = vexa_global_access_cache_quickfetch(vexa_acc_cache, refs[plane], offset, length);
    if (p == nullptr) std::fputs(failure, stderr);
    return static_cast<uint8_t*>(p);
}

// Everything of show_frame but giving the frame back. False when the frame could not be put on
// the screen; a frame shown already (a duplicate) is still there.
bool draw_frame(vexa_sub_item_frame_state* state) {
    if (state == nullptr) return false;
    // A duplicate returns true, so it is not counted as a frame not shown. The screen still holds
    // it.
    if (state->frame_id == last_frame_id) {
        std::fprintf(stderr, "Avoid dup %llu\n", static_cast<unsigned long long>(state->frame_id));
        return true;
    }
    if (!framebuffer_ready_for(state->width, state->height)) return false;

    // The device is made ready before the frame's data is loaded, so nothing is loaded while the
    // hold-off runs.
    if (!state->get_frame_scanline_data(vexa_acc_cache)) {
        std::fprintf(stderr, "Cannot load scanline data\n");
        return false;
    }
    const vexa_frame_header* header = state->get_frame_header(true);
    if (header == nullptr) {
        std::fprintf(stderr, "No header\n");
        return false;
    }
    const uint16_t* refs = state->get_frame_buffer_references();
    if (refs == nullptr) {
        std::fprintf(stderr, "No references\n");
        return false;
    }
    const frame_image_shortcuts* layout = state->get_frame_image_shortcuts();
    if (layout == nullptr) {
        std::fprintf(stderr, "No shortcuts\n");
        return false;
    }
    // The converters take one byte per sample only.
    if (layout->bytes_per_sample != 1) {
        std::fprintf(stderr, "Wrong bytes/pixel\n");
        return false;
    }
    const uint8_t planes = header->plane_count;
    // The plane numbers index refs, so each must be below the header's plane count. This check
    // fails without a message.
    if (layout->y_plane >= planes || layout->u_plane >= planes || layout->v_plane >= planes) {
        return false;
    }

    uint8_t* y = map_plane(refs, layout->y_plane, layout->y_offset, layout->y_last_line,
                           layout->y_stride, "Unable to mmap Y\n");
    if (y == nullptr) return false;
    uint8_t* u = map_plane(refs, layout->u_plane, layout->u_offset, layout->u_last_line,
                           layout->u_stride, "Unable to mmap U\n");
    if (u == nullptr) return false;
    uint8_t* v = map_plane(refs, layout->v_plane, layout->v_offset, layout->v_last_line,
                           layout->v_stride, "Unable to mmap V\n");
    if (v == nullptr) return false;

    // The planes are recorded with the same buffer, offset and length as they were mapped. This
    // lets the snapshot tell whether the picture it keeps is the frame's own planes, and map them
    // again later.
    snapshot_frame_planes source;
    const uint8_t plane_refs[3] = {layout->y_plane, layout->u_plane, layout->v_plane};
    const uint32_t offsets[3] = {layout->y_offset, layout->u_offset, layout->v_offset};
    const uint16_t last_lines[3] = {layout->y_last_line, layout->u_last_line, layout->v_last_line};
    const uint16_t strides[3] = {layout->y_stride, layout->u_stride, layout->v_stride};
    const uint8_t* mapped[3] = {y, u, v};
    for (int p = 0; p < 3; ++p) {
        source.buffer[p] = refs[plane_refs[p]];
        source.offset[p] = offsets[p];
        source.length[p] = (static_cast<uint64_t>(last_lines[p]) + 1) * strides[p];
        source.mapped[p] = mapped[p];
    }
    snapshot_frame_is(source);

    frame_picture picture;
    picture.layout = layout;
    picture.width = state->width;
    picture.height = state->height;
    // The stored subsampling plus one is the factor: a stored 1 gives a factor of 2, and 0 gives
    // 1.
    picture.hfactor = static_cast<uint8_t>(layout->h_subsampling + 1);
    picture.vfactor = static_cast<uint8_t>(layout->v_subsampling + 1);
    picture.y = y;
    picture.u = u;
    picture.v = v;

    if (view_setting.fit != view_fit::none) {
        last_frame_id = state->frame_id;
        // In the view path the result is draw_in_view's, and the device's own converter and loop
        // are not used here.
        return draw_in_view(view_planes{layout, y, u, v, picture.hfactor, picture.vfactor,
                                        picture.width, picture.height});
    }
    // Leaving the view schedules the pages it drew for clearing, so the direct drawing below does
    // not sit on old bars.
    view_leave();
    VideoOutput& output = video_output();
    const fb_var_screeninfo& var = output.format();
    // Null when the device's pixel format has no converter. Nothing is then drawn, and the frame
    // counts as not shown.
    frame_converter convert = choose_frame_converter(var);
    if (convert) {
        // A failed page flip turns flipping off: the frame is drawn again where it shows.
        for (bool shown = false; !shown; shown = output.after_draw()) {
            output.before_draw();
            uint32_t dest_height = 0;
            uint8_t* dest = output.draw_target(&dest_height);
            // Clearing comes before the picture, so the picture lands on top of the black.
            view_clear_left(dest, dest_height, output.line_length());
            // Kept just before the drawing, as the snapshot expects, with the same converter and
            // format.
            snapshot_keep(picture, convert, var);
            // The width passed is xres_virtual, the pixels a line of the target holds, and
            // dest_height bounds the rows.
            draw_picture(convert, picture, dest, var.xres_virtual, dest_height,
                         output.line_length());
        }
    }
    // Set after drawing, so a frame with the same id is skipped next time.
    last_frame_id = state->frame_id;
    return convert != nullptr;
}

}  // namespace

// snapshot_frame_kept answers once per kept picture, so it is asked after every draw. A frame
// whose planes the snapshot holds is kept rather than discarded.
void show_frame(OutputBufferFrame* frame) {
    if (!draw_frame(frame->frame_state)) output_play_frame_not_shown();
    // The snapshot holds on to the frame it will draw again, instead of a copy of it.
    if (snapshot_frame_kept())
        frame->keep_src_frame();
    else
        frame->discard_src_frame();
}
