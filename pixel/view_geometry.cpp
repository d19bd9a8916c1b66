/*
 * Works out where a frame goes on the screen. It first combines the two rotations, then takes the
 * picture's true shape from its sample aspect ratio. Next, the fit mode picks the screen rectangle
 * and the part of the rotated picture that is shown. Last, unrotate maps that part back to the
 * frame's own coordinates. Zero frame and window sizes are raised to 1, so every division and
 * centring has at least one pixel to work with.
 */
#include "pixel/view_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds half up, then clamps to [1, limit]: 0.4 gives 1, and 640.5 gives 641 when limit is at
// least 641.
uint32_t clamp_size(double size, uint32_t limit) {
    const double rounded = std::floor(size + 0.5);
    if (rounded < 1) return 1;
    if (rounded > limit) return limit;
    return static_cast<uint32_t>(rounded);
}

// A rectangle of the rotated picture back in the frame's own coordinates.
view_rect unrotate(const view_rect& r, unsigned rotation, uint32_t fw, uint32_t fh) {
    switch (rotation) {
        case 90:
            return {r.y, fh - r.x - r.w, r.h, r.w};
        case 180:
            return {fw - r.x - r.w, fh - r.y - r.h, r.w, r.h};
        case 270:
            return {fw - r.y - r.h, r.x, r.h, r.w};
        default:
            return r;
    }
}

// Centres a part of size w x h in `outer`.
view_rect centred(const view_rect& outer, uint32_t w, uint32_t h) {
    // Unsigned arithmetic, so w and h must not exceed outer's size. When the slack is odd, the
    // extra pixel goes to the right or bottom.
    return {outer.x + (outer.w - w) / 2, outer.y + (outer.h - h) / 2, w, h};
}

}  // namespace

// 450 gives 90, and 45 gives 0.
unsigned normal_rotation(unsigned degrees) {
    degrees %= 360;
    return degrees % 90 == 0 ? degrees : 0;
}

view_geometry compute_view(const view_request& q) {
    view_geometry g{};
    // Each rotation is normalised before they are summed, so 270 plus 180 (450) wraps to 90.
    g.rotation = normal_rotation(normal_rotation(q.item_rotation) + normal_rotation(q.rotate));
    const bool sideways = g.rotation == 90 || g.rotation == 270;
    const uint32_t fw = std::max<uint32_t>(q.frame_w, 1), fh = std::max<uint32_t>(q.frame_h, 1);
    // The picture as it will stand on the screen: in pixels, and in its true shape.
    const uint32_t pw = sideways ? fh : fw, ph = sideways ? fw : fh;
    const double sar = q.sar_num != 0 && q.sar_den != 0
                           ? static_cast<double>(q.sar_num) / static_cast<double>(q.sar_den)
                           : 1.0;
    // sar widens the frame's width, which becomes the height when sideways. For example, 720 x 576
    // at sar 16/15 gives aw 768 and ah 576.
    const double aw = sideways ? fh : fw * sar, ah = sideways ? fw * sar : fh;
    const view_rect window{q.window.x, q.window.y, std::max<uint32_t>(q.window.w, 1),
                           std::max<uint32_t>(q.window.h, 1)};
    const view_rect whole{0, 0, pw, ph};
    view_rect shown = whole;  // of the rotated picture
    switch (q.fit) {
        case view_fit::stretch:
            g.dest = window;
            break;
        case view_fit::letterbox: {
            // The smaller scale fits the whole picture. In a 1920 x 1080 window with aw 768 and ah
            // 576, s = min(2.5, 1.875) = 1.875, which gives 1440 x 1080 centred at x 240.
            const double s = std::min(window.w / aw, window.h / ah);
            g.dest = centred(window, clamp_size(aw * s, window.w), clamp_size(ah * s, window.h));
            break;
        }
        case view_fit::crop: {
            // The larger scale covers the window. With the same numbers, s = 2.5, so w = 1920 /
            // 2.5 * 720 / 768 = 720 and h = 432, centred at y 72 of the 720 x 576 picture.
            const double s = std::max(window.w / aw, window.h / ah);
            // The window's share of the picture, in the picture's pixels.
            const uint32_t w = clamp_size(window.w / s * pw / aw, pw);
            const uint32_t h = clamp_size(window.h / s * ph / ah, ph);
            shown = centred(whole, w, h);
            g.dest = window;
            break;
        }
        case view_fit::none:
        case view_fit::centre: {
            // No scaling: the picture is cut down to the window where it is larger, and centred in
            // both.
            const uint32_t w = std::min(pw, window.w), h = std::min(ph, window.h);
            shown = centred(whole, w, h);
            g.dest = centred(window, w, h);
            break;
        }
    }
    // source leaves in frame pixels, while dest stays in screen orientation.
    g.source = unrotate(shown, g.rotation, fw, fh);
    return g;
}
