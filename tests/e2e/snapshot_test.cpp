// The control request "snapshot" from the outside: what vexa_ctl writes is what the device shows,
// and the binary answer leaves the socket's line protocol intact.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "e2e_harness.h"

namespace {

std::string config(const std::string& item, const char* view = "") {
    return "item=" + item + "\nautostart item=" + (item.empty() ? "0" : "1") +
           "\nrealtime process=0\nlock memory=0\n" + view;
}

TEST(Snapshot, ShowsWhatTheDeviceShows) {
    if (!have_encoder()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* device;
        const char* pix_fmt;
        const char* view;
    };
    // 16 and 15 bpp dither (a pattern per chroma layout): the snapshot repeats the frame's own.
    const Case cases[] = {
        {"64x48x16", "yuv420p", ""},
        {"64x48x32", "yuv420p", ""},
        {"64x48x16,bgr", "yuv422p", ""},
        {"64x48x16,green5", "yuv422p", ""},
        {"64x48x24,bgr", "yuv444p", ""},
        {"80x60x32", "yuv444p", ""},  // larger than the frame: black around it
        // Through the view: scaled, turned, and the bars around.
        {"100x60x16", "yuv420p", "fit=letterbox\nbackground=#204080\n"},
        {"64x80x32", "yuv422p", "fit=letterbox\nrotate=90\nbackground=#FF8000\n"},
        {"64x48x24", "yuv420p", "fit=centre\nwindow=8,4,40,30\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.pix_fmt + " " + c.view);
        const std::string clip = make_clip("testsrc2", "64x48", c.pix_fmt, 3);
        ASSERT_FALSE(clip.empty());
        Driver d(config(clip, c.view), {"--virtual-fb", c.device});
        ASSERT_TRUE(d.wait_for_item_end()) << d.status() << d.log();
        const std::string taken = d.dir().file("taken.png");
        const std::string line = d.ctl({"snapshot", taken});
        EXPECT_EQ(0u, line.rfind("{\"ok\":true,\"type\":\"image/png\",\"bytes\":", 0)) << line;
        RgbImage device, snapshot;
        ASSERT_TRUE(read_png(d.snapshot(), &device));
        ASSERT_TRUE(read_png(taken, &snapshot)) << d.log();
        EXPECT_EQ(device.width, snapshot.width);
        EXPECT_EQ(device.height, snapshot.height);
        EXPECT_TRUE(device.pixels == snapshot.pixels);
    }
}

// The same on a KMS card: the snapshot is drawn at the card's format into rows of its own
// length, while the card's buffers have rows padded to the driver's alignment.
TEST(Snapshot, ShowsWhatTheCardShows) {
    if (!have_encoder()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* card;  // --virtual-kms
        const char* format;
        const char* pix_fmt;
        const char* settings;
    };
    const Case cases[] = {
        {"conn=HDMI-A-1:64x48!", "xrgb8888", "yuv420p", ""},
        {"conn=HDMI-A-1:64x48!", "rgb565", "yuv420p", ""},
        {"conn=HDMI-A-1:70x50!", "rgb565", "yuv422p", ""},    // rows padded, black around
        {"conn=HDMI-A-1:60x40!", "xrgb8888", "yuv444p", ""},  // the frame cut to the screen
        // The mode set at open; page flips refused, so the display is set per frame.
        {"conn=HDMI-A-1:64x48!+90x50*", "rgb565", "yuv420p", "mode=preferred\n"},
        {"conn=HDMI-A-1:64x48!,fail=flip", "xrgb8888", "yuv420p", ""},
        // Through the view: scaled, turned, and the bars around.
        {"conn=HDMI-A-1:100x60!", "rgb565", "yuv420p", "fit=letterbox\nbackground=#204080\n"},
        {"conn=HDMI-A-1:64x80!", "xrgb8888", "yuv422p",
         "fit=letterbox\nrotate=90\nbackground=#FF8000\n"},
        {"conn=HDMI-A-1:66x50!", "rgb565", "yuv420p", "fit=centre\nwindow=8,4,40,30\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.card) + " " + c.format + " " + c.pix_fmt + " " + c.settings);
        const std::string clip = make_clip("testsrc2", "64x48", c.pix_fmt, 3);
        ASSERT_FALSE(clip.empty());
        Driver d(config(clip, c.settings) + "format=" + c.format + "\n", {"--virtual-kms", c.card},
                 VEXA_KMS_BINARY);
        ASSERT_TRUE(d.wait_for_item_end()) << d.status() << d.log();
        const std::string taken = d.dir().file("taken.png");
        const std::string line = d.ctl({"snapshot", taken});
        EXPECT_EQ(0u, line.rfind("{\"ok\":true,\"type\":\"image/png\",\"bytes\":", 0)) << line;
        RgbImage card, snapshot;
        ASSERT_TRUE(read_png(d.snapshot(), &card));
        ASSERT_TRUE(read_png(taken, &snapshot)) << d.log();
        EXPECT_EQ(card.width, snapshot.width);
        EXPECT_EQ(card.height, snapshot.height);
        EXPECT_TRUE(card.pixels == snapshot.pixels);
    }
}

// Sends the requests in one go on one connection; everything that comes back until it closes.
std::string talk(const std::string& socket_path, const std::string& requests) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(requests.size())) {
        shutdown(fd, SHUT_WR);
        char buffer[65536];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

TEST(Snapshot, BinaryAnswerBetweenLinesAndNoFrameYet) {
    Driver d(config(""), {"--virtual-fb", "64x48x16", "--unpaced"});
    ASSERT_TRUE(d.wait_for_status("\"ready\":1")) << d.log();
    const std::string sock = d.meta() + "/control.sock";
    const std::string none = talk(sock, "snapshot\n");
    EXPECT_EQ("{\"error\":\"no frame has been drawn yet\"}\n", none);
    const std::string taken = d.dir().file("none.png");
    EXPECT_EQ("", d.ctl({"snapshot", taken}));
    EXPECT_NE(0, access(taken.c_str(), F_OK));

    EXPECT_EQ(d.ctl({"set", "item", "pattern:bars,64x48"}), "{\"ok\":true}\n");
    EXPECT_EQ(d.ctl({"start"}), "{\"ok\":true}\n");
    ASSERT_TRUE(d.wait_for_status("\"*active\":\"1,")) << d.log();
    // A picture, then the next request's line as ever; the length in the line says where it ends.
    const std::string both = talk(sock, "snapshot\nreset\n");
    const size_t line_end = both.find('\n');
    ASSERT_NE(std::string::npos, line_end) << both;
    const std::string header = both.substr(0, line_end);
    const std::string prefix = "{\"ok\":true,\"type\":\"image/png\",\"bytes\":";
    ASSERT_EQ(prefix, header.substr(0, prefix.size())) << header;
    const size_t bytes = std::stoul(header.substr(prefix.size()));
    ASSERT_EQ(line_end + 1 + bytes + std::strlen("{\"ok\":true}\n"), both.size());
    EXPECT_EQ(0, both.compare(line_end + 1, 8, "\x89PNG\r\n\x1a\n"));
    EXPECT_EQ("{\"ok\":true}\n", both.substr(line_end + 1 + bytes));
}

}  // namespace
