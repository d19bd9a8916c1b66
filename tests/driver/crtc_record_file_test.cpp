// The KMS output's CRTC record file: what --restore and the next start trust with a display.
#include "driver/crtc_record_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class CrtcRecordFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vexa-crtc.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = crtc_record_path(dir_);
    }
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, path_;
};

kms::CrtcRecord sample() {
    kms::CrtcRecord record;
    std::strcpy(record.device, "/dev/dri/card1");
    record.crtc_id = 51;
    record.connector_id = 77;
    record.buffer_id = 90;
    record.mode_valid = 1;
    record.mode.hdisplay = 1920;
    record.mode.vdisplay = 1080;
    return record;
}

TEST_F(CrtcRecordFileTest, ReadsBackWhatWasWritten) {
    EXPECT_EQ(path_, dir_ + "/taken-crtc");
    ASSERT_EQ(write_crtc_record(path_, sample()), 0);
    kms::CrtcRecord read;
    ASSERT_EQ(read_crtc_record(path_, &read), 0);
    EXPECT_STREQ(read.device, "/dev/dri/card1");
    EXPECT_EQ(read.crtc_id, 51u);
    EXPECT_EQ(read.connector_id, 77u);
    EXPECT_EQ(read.buffer_id, 90u);
    EXPECT_EQ(read.mode.hdisplay, 1920u);
}

// A record cut short, of another build, or whose device path runs off its field is not trusted
// with a display; the record given is left as it was.
TEST_F(CrtcRecordFileTest, RefusesWhatIsNoWholeRecordOfThisBuild) {
    ASSERT_EQ(write_crtc_record(path_, sample()), 0);
    std::string whole;
    {
        std::ifstream in(path_, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string unterminated = whole;
    const size_t device_at = 8;  // after the magic and the size
    std::memset(&unterminated[device_at], 'x', sizeof(kms::CrtcRecord::device));
    std::string other_build = whole;
    other_build[0] ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"empty", ""}, Case{"cut short", whole.substr(0, whole.size() - 1)},
          Case{"another build", other_build}, Case{"device unterminated", unterminated}}) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << c.bytes;
        kms::CrtcRecord read;
        read.crtc_id = 3;
        EXPECT_EQ(read_crtc_record(path_, &read), -1) << c.name;
        EXPECT_EQ(read.crtc_id, 3u) << c.name;
    }
    unlink(path_.c_str());
    kms::CrtcRecord read;
    EXPECT_EQ(read_crtc_record(path_, &read), -1) << "absent";
}

}  // namespace
