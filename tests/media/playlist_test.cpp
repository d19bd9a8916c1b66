// Playlists through the real phases with a hand-moved clock: where each entry begins (durations
// from #EXTINF and options, pictures held), entries that cannot play, a list replaced while it
// plays, moves to other entries, and the list file's text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "fixtures/media_fixture.h"
#include "media/media_host.h"
#include "media/playlist_text.h"
#include "runtime/runtime_api.h"
#include "runtime/runtime_internal.h"

namespace {
using namespace media_test;

// One entry's pictures as they showed: when the first came (ms of the item) and how many.
struct run {
    uint32_t width;
    uint64_t first_ms;
    int frames;
    bool operator==(const run& o) const {
        return width == o.width && first_ms == o.first_ms && frames == o.frames;
    }
};

std::ostream& operator<<(std::ostream& out, const run& r) {
    return out << "{" << r.width << " at " << r.first_ms << " ms x" << r.frames << "}";
}

class PlaylistTest : public MediaTest {
  protected:
    void SetUp() override {
        MediaTest::SetUp();
        vexa_unpaced = false;
        vexa_clock_override = fake_clock;
        saved_host_ = media_host_get();
        // Waits return at once: the clock is the test's.
        media_host_install({[](int) { return 0; }, [] { return false; }, [] {}});
    }
    void TearDown() override {
        media_host_install(saved_host_);
        MediaTest::TearDown();
    }

    std::string list(const std::string& name, const std::string& text) {
        const std::string path = temp_dir + "/" + name;
        write_file(path, text);
        return path;
    }

    // Plays on for `ms` in 10 ms steps; the entries that showed, told apart by their widths.
    std::vector<run> play(uint64_t ms) {
        std::vector<run> runs;
        for (uint64_t t = 0; t <= ms; t += 10) {
            fake_now_us = start_ + (elapsed_ms_ = played_ms_ + t) * 1000;
            if (output_driver_display_phase_av_common_send_frame_requests() != 0) break;
            while (OutputBufferFrame* f = output_driver_display_phase_av_common_next_frame(0)) {
                const uint32_t w = f->frame_state->width;
                if (runs.empty() || runs.back().width != w) runs.push_back({w, elapsed_ms_, 0});
                ++runs.back().frames;
                f->discard_src_frame();
            }
            if (output_driver_display_phase_common_post_display_idle_and_wait() != 0) {
                ended_at_ms = elapsed_ms_;
                break;
            }
        }
        played_ms_ = elapsed_ms_ + 10;
        return runs;
    }

    int begin(const std::string& item) {
        start_ = fake_now_us;
        played_ms_ = 0;
        return connect(item);
    }

    uint64_t ended_at_ms = UINT64_MAX;

  private:
    media_host saved_host_{};
    uint64_t start_ = 0, played_ms_ = 0, elapsed_ms_ = 0;
};

TEST_F(PlaylistTest, EntriesBeginWhereTheDurationsSay) {
    const std::string path = list("durations.m3u",
                                  "#EXTM3U\n"
                                  "#EXTINF:2,two seconds of bars\n"
                                  "pattern:bars,32x16,fps=10\n"
                                  "# its own duration\n"
                                  "pattern:bars,48x16,fps=10,duration=0.5\n"
                                  "pattern:bars,64x16,fps=10,frames=1\n"
                                  "#EXTINF:1.5,\n"
                                  "pattern:bars,80x16,fps=10,frames=1\n"
                                  "#EXTINF:5,the entry's own duration wins\n"
                                  "pattern:bars,96x16,fps=10,frames=1,duration=0.2\n");
    ASSERT_EQ(0, begin(path));
    // A picture without a duration is held 10 s, and shown once.
    EXPECT_EQ((std::vector<run>{
                  {32, 0, 20}, {48, 2000, 5}, {64, 2500, 1}, {80, 12500, 1}, {96, 14000, 1}}),
              play(20000));
    EXPECT_EQ(14200u, ended_at_ms);
}

TEST_F(PlaylistTest, LoopPlaysTheListRoundAndRound) {
    const std::string path = list("loop.m3u",
                                  "#EXTINF:0.3,\npattern:bars,32x16,fps=10,frames=1\n"
                                  "pattern:bars,48x16,fps=10,frames=2\n");
    ASSERT_EQ(0, begin(path + ",loop"));
    EXPECT_EQ((std::vector<run>{{32, 0, 1}, {48, 300, 2}, {32, 500, 1}, {48, 800, 2}}), play(990));
    EXPECT_EQ(UINT64_MAX, ended_at_ms);
}

TEST_F(PlaylistTest, SingleItemCutAtItsDuration) {
    ASSERT_EQ(0, begin("pattern:bars,32x16,fps=10,duration=0.5"));
    EXPECT_EQ((std::vector<run>{{32, 0, 5}}), play(2000));
    EXPECT_EQ(500u, ended_at_ms);
}

// Each entry that cannot play is told in one line naming it and why; the list goes on.
TEST_F(PlaylistTest, EntriesThatCannotPlayAreSkipped) {
    write_file(temp_dir + "/garbage.y4m", "this is no stream\n");
    write_file(temp_dir + "/locked.y4m", "YUV4MPEG2 W32 H16\n");
    chmod((temp_dir + "/locked.y4m").c_str(), 0);
    const bool root = access((temp_dir + "/locked.y4m").c_str(), R_OK) == 0;
    list("inner.m3u", "pattern:bars,32x16\n");
    const std::string path = list("broken.m3u",
                                  "missing.y4m\n"
                                  "garbage.y4m\n"
                                  "locked.y4m\n"
                                  "inner.m3u\n"
                                  "pattern:nosuch\n"
                                  "#EXTINF:1,\n"
                                  "pattern:bars,48x16,fps=10,frames=1\n");
    stderr_capture err;
    ASSERT_EQ(0, begin(path));
    EXPECT_EQ((std::vector<run>{{48, 0, 1}}), play(3000));
    EXPECT_EQ(1000u, ended_at_ms);
    const std::string text = err.text();
    EXPECT_NE(std::string::npos, text.find("entry 1 (line 1) '" + temp_dir +
                                           "/missing.y4m': No such file or directory; skipped"))
        << text;
    EXPECT_NE(std::string::npos, text.find("garbage.y4m")) << text;
    if (!root) {
        EXPECT_NE(std::string::npos, text.find("Permission denied; skipped")) << text;
    }
    EXPECT_NE(std::string::npos, text.find("inner.m3u': a playlist cannot hold a playlist"))
        << text;
    EXPECT_NE(std::string::npos, text.find("nosuch")) << text;
    EXPECT_EQ(root ? 4 : 5, line_count(text)) << text;
}

// A looping list of entries that all fail ends the item, to be tried again after the usual
// hold-off, instead of going round without end; an empty list says so.
TEST_F(PlaylistTest, AListWithNothingToPlayEnds) {
    const std::string broken = list("all.m3u", "missing1.y4m\nmissing2.y4m\n");
    {
        stderr_capture err;
        ASSERT_EQ(0, begin(broken + ",loop"));
        EXPECT_TRUE(play(1000).empty());
        EXPECT_EQ(0u, ended_at_ms);
        const std::string text = err.text();
        EXPECT_NE(std::string::npos, text.find("no entry could be played")) << text;
        EXPECT_EQ(3, line_count(text)) << text;
    }
    reset();
    const std::string empty = list("empty.m3u", "#EXTM3U\n# nothing yet\n");
    stderr_capture err;
    EXPECT_EQ(1, begin(empty));
    EXPECT_EQ("playlist: " + empty + ": no entries\n", err.text());
}

// The list is read again at the next change of entry once its file was replaced (write, rename);
// the entry after the one prepared comes from the new list.
TEST_F(PlaylistTest, AListReplacedWhileItPlays) {
    const std::string path = list("live.m3u",
                                  "#EXTINF:1,\npattern:bars,32x16,fps=10,frames=1\n"
                                  "#EXTINF:1,\npattern:bars,48x16,fps=10,frames=1\n");
    ASSERT_EQ(0, begin(path + ",loop"));
    EXPECT_EQ((std::vector<run>{{32, 0, 1}}), play(500));
    const std::string fresh = list("live.m3u.new",
                                   "#EXTINF:1,\npattern:bars,64x16,fps=10,frames=1\n"
                                   "#EXTINF:1,\npattern:bars,80x16,fps=10,frames=1\n");
    ASSERT_EQ(0, rename(fresh.c_str(), path.c_str()));
    stderr_capture err;
    EXPECT_EQ((std::vector<run>{{48, 1000, 1}, {64, 2000, 1}, {80, 3000, 1}, {64, 4000, 1}}),
              play(3990));
    EXPECT_EQ("playlist: " + path + ": read again, 2 entries\n", err.text());
}

TEST_F(PlaylistTest, MovesToOtherEntriesAndThePlaceShowing) {
    const std::string path = list("moves.m3u",
                                  "pattern:bars,32x16,fps=10,frames=1\n"
                                  "pattern:bars,48x16,fps=10,frames=1\n"
                                  "pattern:bars,64x16,fps=10,frames=1\n");
    ASSERT_EQ(0, begin(path));
    EXPECT_EQ((std::vector<run>{{32, 0, 1}}), play(100));
    entry_place place;
    ASSERT_TRUE(output_media_item_entry(&place));
    EXPECT_EQ(1u, place.number);
    EXPECT_EQ(3u, place.count);
    EXPECT_EQ("pattern:bars,32x16,fps=10,frames=1", place.item);
    const struct {
        entry_move how;
        size_t n;
        uint32_t width;  // what shows at once
    } moves[] = {{entry_move::next, 0, 48},
                 {entry_move::to, 3, 64},
                 {entry_move::next, 0, 32},
                 {entry_move::previous, 0, 64},
                 {entry_move::previous, 0, 48}};
    for (const auto& m : moves) {
        std::string reason;
        ASSERT_TRUE(output_media_item_move(m.how, m.n, &reason)) << reason;
        const std::vector<run> runs = play(0);
        ASSERT_EQ(1u, runs.size());
        EXPECT_EQ(m.width, runs[0].width);
        ASSERT_TRUE(output_media_item_entry(&place));
        EXPECT_EQ((m.width - 16) / 16, place.number);
    }
    std::string reason;
    EXPECT_FALSE(output_media_item_move(entry_move::to, 4, &reason));
    EXPECT_EQ("no entry 4 (the playlist has 3)", reason);
    // The entry moved to (at 150 ms) is held its 10 s from the move, then the list goes on.
    EXPECT_EQ((std::vector<run>{{64, 10150, 1}}), play(10100));
}

TEST_F(PlaylistTest, NoPlaceOrMovesForOtherItems) {
    ASSERT_EQ(0, begin("pattern:bars,32x16,fps=10"));
    play(0);
    entry_place place;
    EXPECT_FALSE(output_media_item_entry(&place));
    std::string reason;
    EXPECT_FALSE(output_media_item_move(entry_move::next, 0, &reason));
    EXPECT_EQ("the item is not a playlist", reason);
}

TEST(PlaylistText, EntriesDurationsAndPaths) {
    const struct {
        const char* text;
        std::vector<std::pair<std::string, uint64_t>> entries;
        size_t notes;
    } cases[] = {
        {"", {}, 0},
        {"#EXTM3U\n# a comment\n\n", {}, 0},
        {"a.png\n/srv/b.png\n", {{"/lists/a.png", 0}, {"/srv/b.png", 0}}, 0},
        // Windows line ends, spaces around, a byte order mark, no line end at the end
        {"\xEF\xBB\xBF a.png \r\n\tb.mp4,loop", {{"/lists/a.png", 0}, {"/lists/b.mp4,loop", 0}}, 0},
        {"#EXTINF:12.5,Title\nclip.mp4\nnext.png\n",
         {{"/lists/clip.mp4", 12500000}, {"/lists/next.png", 0}},
         0},
        // -1 is the form's "unknown"; a bad one is noted and ignored
        {"#EXTINF:-1,x\na.png\n#EXTINF:abc,\nb.png\n#EXTINF:1.1234567,\nc.png\n",
         {{"/lists/a.png", 0}, {"/lists/b.png", 0}, {"/lists/c.png", 0}},
         2},
        {"#EXTINF:3\nhttp://host/a.mp4\npattern:bars,duration=2\n",
         {{"http://host/a.mp4", 3000000}, {"pattern:bars,duration=2", 0}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> notes;
        std::vector<std::pair<std::string, uint64_t>> got;
        for (const playlist_entry& e : playlist_parse(c.text, "/lists", &notes))
            got.emplace_back(e.item, e.duration_us);
        EXPECT_EQ(c.entries, got);
        EXPECT_EQ(c.notes, notes.size());
    }
    EXPECT_TRUE(playlist_named("/srv/a.M3U8"));
    EXPECT_TRUE(playlist_named("list.m3u"));
    EXPECT_FALSE(playlist_named("m3u"));
    EXPECT_FALSE(playlist_named("clip.mp4"));
}

}  // namespace
