// The view's scale-and-convert beside its peers doing the same job in one run: libyuv's own scale
// (or turn) then convert, and swscale scaling and converting in one pass.
#include <benchmark/benchmark.h>
#include <libyuv.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <string>

#include "bench_frame.h"
#include "pixel/view_geometry.h"
#include "pixel/view_scaler.h"

namespace {

struct view_case {
    const char* name;
    bench_size frame, screen;
    size_t pixel_size;  // 2: RGB565, 4: 32 bpp (libyuv's ARGB, swscale's bgr0)
    // Degrees to turn the picture; the cases use 0 and 90.
    unsigned rotate;
};
// A letterboxed downscale to 16 bpp, an upscale to 32 bpp, and a 90-degree turn at 32 bpp.
constexpr view_case kCases[] = {
    {"1920x1080->1024x600_letterbox_16bpp", {1920, 1080}, {1024, 600}, 2, 0},
    {"1280x720->1920x1080_32bpp", {1280, 720}, {1920, 1080}, 4, 0},
    {"1920x1080_rotate90->1080x1920_32bpp", {1920, 1080}, {1080, 1920}, 4, 90},
};

// Asks compute_view to letterbox the frame, turned by rotate, into a window that covers the whole
// screen; the peers all work from the resulting dest rectangle.
view_geometry geometry_of(const view_case& c) {
    view_request r;
    r.frame_w = uint32_t(c.frame.width);
    r.frame_h = uint32_t(c.frame.height);
    r.fit = view_fit::letterbox;
    r.rotate = c.rotate;
    r.window = view_rect{0, 0, uint32_t(c.screen.width), uint32_t(c.screen.height)};
    return compute_view(r);
}

// The screen, and the first byte of the picture's rectangle on it.
struct screen_buffer {
    aligned_buffer bytes;
    int stride;
    uint8_t* at;
    // at is dest.y rows down and dest.x pixels across: with 2-byte pixels and dest.x = 10, it sits
    // 20 bytes into row dest.y.
    screen_buffer(const view_case& c, const view_geometry& g)
        : bytes(size_t(c.screen.width) * c.screen.height * c.pixel_size),
          stride(int(c.screen.width * c.pixel_size)),
          at(bytes.data() + size_t(g.dest.y) * stride + g.dest.x * c.pixel_size) {}
};

// Counts only the bytes of the picture's rectangle, so letterbox bars that nobody writes do not
// inflate the throughput.
void finish(benchmark::State& state, const view_geometry& g, size_t pixel_size) {
    state.SetBytesProcessed(int64_t(state.iterations()) * g.dest.w * g.dest.h * pixel_size);
}

void ours(benchmark::State& state, const view_case& c) {
    bench_planes planes(c.frame.width, c.frame.height);
    const view_geometry g = geometry_of(c);
    screen_buffer screen(c, g);
    frame_image_shortcuts layout{};
    layout.y_stride = uint16_t(c.frame.width);
    // The source is 4:2:0: chroma is half width and half height, so for 1080 lines the last chroma
    // line is 539.
    layout.u_stride = layout.v_stride = uint16_t(c.frame.width / 2);
    layout.y_last_line = uint16_t(c.frame.height - 1);
    layout.u_last_line = layout.v_last_line = uint16_t(c.frame.height / 2 - 1);
    layout.h_subsampling = layout.v_subsampling = 1;
    const view_planes frame{
        &layout, planes.y.data(),         planes.u.data(),         planes.v.data(), 2,
        2,       uint32_t(c.frame.width), uint32_t(c.frame.height)};
    const frame_converter convert = c.pixel_size == 2 ? frame_yuv_to_rgb565 : frame_yuv_to_rgb888;
    view_scaler scaler;
    // The whole screen is dropped from the caches, though only the dest rectangle is written.
    bench_frames(state, screen.bytes.data(), screen.bytes.size(), [&] {
        view_planes p;
        // prepare runs inside the timed loop, so scaling is paid every frame; the scaler object is
        // reused across iterations.
        scaler.prepare(frame, g, &p);
        // Writing at screen.at with the screen's stride puts each converted row inside the dest
        // rectangle.
        convert(screen.at, p.layout, p.width, p.height, p.hfactor, p.vfactor, p.y, p.u, p.v,
                uint32_t(screen.stride));
    });
    finish(state, g, c.pixel_size);
}

void libyuv_peer(benchmark::State& state, const view_case& c) {
    bench_planes planes(c.frame.width, c.frame.height);
    const view_geometry g = geometry_of(c);
    screen_buffer screen(c, g);
    // Intermediate chroma dimensions are rounded up, so a w of 1023 gives cw = 512.
    const int w = int(g.dest.w), h = int(g.dest.h), cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Intermediate planes sized for the dest rectangle; they are written and read inside the timed
    // loop.
    aligned_buffer y(size_t(w) * h), u(size_t(cw) * ch), v(size_t(cw) * ch);
    const int fw = c.frame.width, fh = c.frame.height;
    // Its intermediate planes stay warm, as our scaler's do.
    bench_frames(state, screen.bytes.data(), screen.bytes.size(), [&] {
        if (c.rotate != 0) {
            // Turning does not scale: from a 1920x1080 frame it writes 1080 columns by 1920 rows
            // into planes sized by dest.
            libyuv::I420Rotate(planes.y.data(), fw, planes.u.data(), fw / 2, planes.v.data(),
                               fw / 2, y.data(), w, u.data(), cw, v.data(), cw, fw, fh,
                               libyuv::kRotate90);
        } else {
            libyuv::I420Scale(planes.y.data(), fw, planes.u.data(), fw / 2, planes.v.data(), fw / 2,
                              fw, fh, y.data(), w, u.data(), cw, v.data(), cw, w, h,
                              libyuv::kFilterBox);
        }
        // 16 bpp cases go to RGB565, and the rest to 32 bpp ARGB.
        if (c.pixel_size == 2) {
            libyuv::I420ToRGB565(y.data(), w, u.data(), cw, v.data(), cw, screen.at, screen.stride,
                                 w, h);
        } else {
            libyuv::I420ToARGB(y.data(), w, u.data(), cw, v.data(), cw, screen.at, screen.stride, w,
                               h);
        }
    });
    finish(state, g, c.pixel_size);
}

// swscale scales and converts in one pass; it does not turn pictures.
void swscale_peer(benchmark::State& state, const view_case& c) {
    bench_planes planes(c.frame.width, c.frame.height);
    const view_geometry g = geometry_of(c);
    screen_buffer screen(c, g);
    // One context both scales to the dest size and converts; it is built outside the timed loop.
    SwsContext* ctx =
        sws_getContext(c.frame.width, c.frame.height, AV_PIX_FMT_YUV420P, int(g.dest.w),
                       int(g.dest.h), c.pixel_size == 2 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_BGR0,
                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const uint8_t* const src[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    // The source is 4:2:0, so chroma stride is half the frame width.
    const int src_stride[3] = {c.frame.width, c.frame.width / 2, c.frame.width / 2};
    // Output starts at the rectangle's first byte with the screen's stride, so swscale writes only
    // inside dest.
    uint8_t* const out[1] = {screen.at};
    const int out_stride[1] = {screen.stride};
    bench_frames(state, screen.bytes.data(), screen.bytes.size(),
                 [&] { sws_scale(ctx, src, src_stride, 0, c.frame.height, out, out_stride); });
    sws_freeContext(ctx);
    finish(state, g, c.pixel_size);
}

int register_all() {
    for (const view_case& c : kCases) {
        const std::string name = c.name;
        benchmark::RegisterBenchmark(("view/ours/" + name).c_str(), [c](benchmark::State& s) {
            ours(s, c);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("view/libyuv/" + name).c_str(), [c](benchmark::State& s) {
            libyuv_peer(s, c);
        })->Unit(benchmark::kMillisecond);
        // The rotated case has no swscale entry, so it compares only ours and libyuv.
        if (c.rotate == 0) {
            benchmark::RegisterBenchmark(("view/swscale/" + name).c_str(),
                                         [c](benchmark::State& s) { swscale_peer(s, c); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

const int registered = register_all();

}  // namespace
