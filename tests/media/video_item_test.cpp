// Video files through the FFmpeg module: containers, codecs and pixel formats reach the frame
// buffers as the encoder's own decoder sees them, with the colour tables following the stream;
// timestamps pace; loop, start= and size=; broken input ends the item with one line.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frames/frame_slot.h"
#include "frames/yuv_coefficients.h"
#include "runtime/item_shape.h"
#include "video_fixture.h"

namespace {
using namespace media_test;
using namespace video_test;

struct format_case {
    const char* name;  // file name: its extension chooses the container
    const char* size;
    const char* encode;  // codec and pixel format
    const char* layout;  // what the frames must hold, as the reference's pixel format
    colour_signal colour;
};

constexpr colour_signal k601{colour_matrix::bt601, false};
constexpr colour_signal k601full{colour_matrix::bt601, true};
constexpr colour_signal k709{colour_matrix::bt709, false};

TEST_F(VideoTest, ContainersCodecsAndPixelFormatsPlayAsDecoded) {
    const format_case cases[] = {
        // The four layouts the pixel code takes, copied as they are.
        {"h264.mp4", "68x48", "-c:v libx264 -pix_fmt yuv420p", "yuv420p", k601},
        {"h264_709.mp4", "68x48",
         "-c:v libx264 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709",
         "yuv420p", k709},
        {"h264_full.mkv", "68x48", "-c:v libx264 -pix_fmt yuv420p -color_range pc", "yuvj420p",
         k601full},
        {"h264_444.mkv", "68x48", "-c:v libx264 -pix_fmt yuv444p", "yuv444p", k601},
        {"vp9.webm", "68x48", "-c:v libvpx-vp9 -pix_fmt yuv420p", "yuv420p", k601},
        {"mpeg2_422.ts", "68x48", "-c:v mpeg2video -pix_fmt yuv422p", "yuv422p", k601},
        {"mpeg4.avi", "68x48", "-c:v mpeg4 -pix_fmt yuv420p", "yuv420p", k601},
        // Odd sizes: chroma planes round up.
        {"ffv1_411.mkv", "67x45", "-vf format=yuv444p,crop=67:45:0:0 -c:v ffv1 -pix_fmt yuv411p",
         "yuv411p", k601},
        {"ffv1_odd.mkv", "67x45", "-vf format=yuv444p,crop=67:45:0:0 -c:v ffv1 -pix_fmt yuv420p",
         "yuv420p", k601},
        // Full range by its format: the same layout, full-range tables.
        {"mjpeg.mov", "68x48", "-c:v mjpeg -pix_fmt yuvj422p", "yuvj422p", k601full},
        // Converted once to the nearest layout.
        {"nv12.nut", "68x48", "-c:v rawvideo -pix_fmt nv12", "yuv420p", k601},
        {"deep.mkv", "68x48", "-c:v ffv1 -pix_fmt yuv422p10le", "yuv422p", k601},
        {"rgb.mkv", "68x48", "-c:v ffv1 -pix_fmt bgr0", "yuv444p", k601},
        {"pal8.mkv", "68x48", "-c:v png -pix_fmt pal8", "yuv444p", k601},
        {"gray.mkv", "68x48", "-c:v ffv1 -pix_fmt gray", "yuvj420p", k601full},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = make_video(c.name, source_args("68x48"), c.encode);
        ASSERT_FALSE(clip.empty()) << "the encoder could not make " << c.name;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(2, std::sscanf(c.size, "%ux%u", &w, &h));
        const auto reference = decode_reference(clip, c.layout, w, h);
        ASSERT_EQ(4u, reference.size());

        stderr_capture err;
        ASSERT_EQ(0, connect(clip));
        const yuv_to_rgb_coefficients want = yuv_coefficients_for(c.colour);
        EXPECT_EQ(0, std::memcmp(&want, &standard_yuv_coefficients, sizeof want))
            << colour_signal_name(c.colour);
        const std::vector<picture> shown = play();
        EXPECT_EQ("", err.text());
        ASSERT_EQ(reference.size(), shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            ASSERT_EQ(w, shown[i].width);
            ASSERT_EQ(h, shown[i].height);
            ASSERT_EQ(reference[i].size(), shown[i].samples.size());
            EXPECT_TRUE(reference[i] == shown[i].samples) << "frame " << i;
        }
        reset();
    }
}

// A JPEG's own orientation (its EXIF tag) turns the picture as a phone meant it: the tag's
// values for a quarter turn clockwise, a half turn and three quarters, and none.
TEST_F(VideoTest, PicturesTakeTheirOwnOrientation) {
    const std::string plain =
        make_video("plain.jpg", "-f lavfi -i testsrc2=size=64x48", "-frames:v 1");
    ASSERT_FALSE(plain.empty());
    std::ifstream in(plain, std::ios::binary);
    const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct {
        uint8_t tag;
        unsigned rotation;
    } cases[] = {{1, 0}, {6, 90}, {3, 180}, {8, 270}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // An APP1 segment after the start marker: "Exif", a little-endian TIFF header and one
        // entry, Orientation (0x0112), a SHORT.
        const uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0,     0, 0, 1, 0, 0x12, 0x01, 3,
                                0,   1,   0,  0, 0, c.tag, 0, 0, 0, 0, 0,    0,    0};
        std::string app1 = std::string("Exif", 4) + std::string(2, '\0');
        app1.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
        const size_t length = app1.size() + 2;
        const std::string segment = std::string("\xff\xe1", 2) + static_cast<char>(length >> 8) +
                                    static_cast<char>(length & 0xff) + app1;
        const std::string path = temp_dir + "/turned" + std::to_string(c.tag) + ".jpg";
        media_test::write_file(path, jpeg.substr(0, 2) + segment + jpeg.substr(2));
        ASSERT_EQ(0, connect(path));
        ASSERT_EQ(1u, play(1).size());
        EXPECT_EQ(c.rotation, output_media_item_shape().rotation);
        reset();
    }
}

}  // namespace

// Pictures the decoder makes in a layout the driver converts are shown where they were decoded:
// the slot borrows the decoder's buffer. Pictures that must be converted or scaled are written
// into the slot's own buffer.
TEST_F(VideoTest, DecodedPicturesAreLentToTheSlotUnlessConverted) {
    struct lend_case {
        const char* name;
        const char* encode;
        const char* options;  // after the item's name
        bool lent;
    };
    const lend_case cases[] = {
        {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p", "", true},
        {"mpeg2_422.ts", "-c:v mpeg2video -pix_fmt yuv422p", "", true},
        {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p", ",size=34x24", false},
        {"nv12.nut", "-c:v rawvideo -pix_fmt nv12", "", false},
    };
    for (const lend_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.options);
        const std::string clip = make_video(c.name, source_args("68x48"), c.encode);
        ASSERT_FALSE(clip.empty());
        ASSERT_EQ(0, connect(clip + c.options));
        int frames = 0;
        for (int i = 0; i < 10000 && frames < 4; ++i) {
            if (OutputBufferFrame* f = take()) {
                const vexa_frame_slot* slot = f->frame_state->slot;
                EXPECT_EQ(c.lent, slot->loan.release != nullptr) << "frame " << frames;
                if (c.lent) {
                    EXPECT_EQ(slot->loan.buffer, slot->buffer);
                }
                f->discard_src_frame();
                ++frames;
            }
            if (output_driver_display_phase_common_post_display_idle_and_wait() != 0) break;
        }
        EXPECT_EQ(4, frames);
        reset();
    }
}
