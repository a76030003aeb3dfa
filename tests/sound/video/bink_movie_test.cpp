#include "sound/video/bink_movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sound/nil_sound_device.h"
#include "sound/video/video_library.h"
#include "support/scoped_layer.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {
namespace {

// What the movie did to the library, one line an operation that matters.
struct MovieLog {
    std::vector<VideoOpenRequest> opens;
    std::vector<std::pair<std::int32_t, std::int32_t>> volumes;  // track, volume
    std::vector<std::uint32_t> copies;                           // surface types
    std::uint32_t go_tos = 0;
};

struct MovieTestFile {
    std::uint32_t frames = 10;
    std::uint32_t numerator = 30;
    std::uint32_t divisor = 1;
    std::vector<std::int32_t> tracks;
    bool opens = true;
    bool probe_only = false;  // the second open fails
};

class MovieTestClip final : public VideoClip {
public:
    MovieTestClip(const MovieTestFile& file, MovieLog& log, std::uint32_t& due)
        : file_(file), log_(log), due_(due) {}

    std::uint32_t width() const override { return 64; }
    std::uint32_t height() const override { return 32; }
    std::uint32_t frame_count() const override { return file_.frames; }
    std::uint32_t frame() const override { return frame_; }
    std::uint32_t rate_numerator() const override { return file_.numerator; }
    std::uint32_t rate_divisor() const override { return file_.divisor; }
    std::int32_t track_count() const override { return static_cast<std::int32_t>(file_.tracks.size()); }
    std::int32_t track_id(std::int32_t index) const override {
        return file_.tracks.at(static_cast<std::size_t>(index));
    }
    bool wait() override { return due_ == 0; }
    void do_frame() override { --due_; }
    void next_frame() override { ++frame_; }
    void go_to(std::uint32_t frame, std::uint32_t) override {
        frame_ = frame;
        ++log_.go_tos;
    }
    void pause(bool) override {}
    void set_volume(std::int32_t track, std::int32_t volume) override {
        log_.volumes.emplace_back(track, volume);
    }
    void copy_to_buffer(void*, std::int32_t, std::uint32_t, std::uint32_t type) override {
        log_.copies.push_back(type);
    }

private:
    const MovieTestFile& file_;
    MovieLog& log_;
    std::uint32_t& due_;
    std::uint32_t frame_ = 1;
};

class MovieTestLibrary final : public VideoLibrary {
public:
    std::unique_ptr<VideoClip> open(const std::string&, const VideoOpenRequest& request,
                                    std::string* = nullptr) override {
        log.opens.push_back(request);
        if (!file.opens || (file.probe_only && log.opens.size() > 1)) return nullptr;
        return std::make_unique<MovieTestClip>(file, log, due);
    }

    MovieTestFile file;
    MovieLog log;
    std::uint32_t due = 0;  // frames that wait() lets through
};

class MasterLevelDevice final : public NilSoundDevice {
public:
    float get_control(idstring category, idstring control) override {
        return category == idstring("video") && control == idstring("gain") ? level : 0.0f;
    }
    float level = 0.0f;
};

class BinkMovieTest : public ::testing::Test {
protected:
    bool open(float rate = 1.0f, float end = -1.0f, std::int32_t track = -1, std::int32_t fallback = -1) {
        library.log = {};
        return movie.open("movies\\intro.mkv", track, fallback, rate, end, false);
    }

    VirtualFileSystem files;
    MovieTestLibrary library;
    test::ScopedLayer<VideoLibrary> installed{install_video_library, &library};
    BinkMovie movie;
};

TEST_F(BinkMovieTest, OpenAsksForTheFrameRateAndTrackThatTheFileHas) {
    library.file.numerator = 25;
    library.file.tracks = {3, 7};
    struct Case {
        float rate;
        std::int32_t track, fallback;
        std::uint32_t flags, numerator;
        std::int32_t selected, volume_track;
    };
    const Case cases[] = {
        {1.0f, -1, -1, 0x204000, 0, 3, 0},   // no override, no choice: the first track, track 0's volume
        {0.5f, -1, -1, 0x205000, 12, 3, 0},  // half of 25, truncated
        {1.0f, 7, 3, 0x204000, 0, 7, 7},     // the requested track
        {1.0f, 9, 3, 0x204000, 0, 3, 3},     // the fallback
        {1.0f, 9, 4, 0x204000, 0, 3, 9},     // neither: the first track, volume to the requested id
        {1.0f, 9, -1, 0x204000, 0, 3, 9},    // a negative fallback is never chosen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(open(c.rate, -1.0f, c.track, c.fallback));
        ASSERT_EQ(library.log.opens.size(), 2u);
        EXPECT_EQ(library.log.opens[0].flags, 0x200000u) << "the probe";
        const VideoOpenRequest& final_open = library.log.opens[1];
        EXPECT_EQ(final_open.flags, c.flags);
        if (c.numerator != 0) {
            EXPECT_EQ(final_open.rate_numerator, c.numerator);
        }
        if ((c.flags & video_open_sound_track) != 0) {
            EXPECT_EQ(final_open.sound_track, c.selected);
        }
        EXPECT_EQ(movie.track_id(), c.volume_track);
        ASSERT_FALSE(library.log.volumes.empty());
        EXPECT_EQ(library.log.volumes.back(), std::make_pair(c.volume_track, 32768));
    }
    EXPECT_EQ(movie.file_name(), "movies\\intro.mkv");
    ASSERT_TRUE(movie.open("a.mkv", -1, -1, 1.0f, -1.0f, true));
    EXPECT_EQ(library.log.opens.back().flags, 0x206000u) << "preload, the first track";
    library.file.tracks.clear();
    ASSERT_TRUE(open());
    EXPECT_EQ(library.log.opens.back().flags, 0x200000u) << "a file without sound plays none";
}

TEST_F(BinkMovieTest, AFailedOpenLeavesTheMovieClosedAndInert) {
    ASSERT_TRUE(open());
    EXPECT_EQ(movie.width(), 64);
    library.file.probe_only = true;
    EXPECT_FALSE(open());
    EXPECT_FALSE(movie.is_open());
    library.file.opens = false;
    EXPECT_FALSE(open());
    EXPECT_EQ(library.log.opens.size(), 1u) << "a failed probe ends the open";

    EXPECT_EQ(movie.width(), 0);
    EXPECT_EQ(movie.height(), 0);
    library.due = 5;
    EXPECT_FALSE(movie.advance());
    std::uint8_t pixel[4] = {};
    movie.copy_frame(pixel, 4, 10);
    movie.set_volume(-3.0f);
    movie.set_gain(0.5f);
    movie.pause();
    movie.rewind();
    EXPECT_TRUE(library.log.volumes.empty());
    EXPECT_TRUE(library.log.copies.empty());
    EXPECT_EQ(library.log.go_tos, 0u);
}

TEST_F(BinkMovieTest, AdvanceDecodesWhatIsDueAtMostFourFrames) {
    ASSERT_TRUE(open());
    EXPECT_FALSE(movie.advance()) << "nothing due";
    library.due = 2;
    EXPECT_TRUE(movie.advance());
    EXPECT_EQ(library.due, 0u);
    library.due = 9;
    EXPECT_TRUE(movie.advance());
    EXPECT_EQ(library.due, 5u) << "four frames a step";
    EXPECT_EQ(movie.loop_count(), 0);
}

TEST_F(BinkMovieTest, EndsLoopOrHold) {
    library.file.frames = 3;
    ASSERT_TRUE(open());
    library.due = 4;  // frames 1, 2, 3 (the end: back to 1), 1
    EXPECT_TRUE(movie.advance());
    EXPECT_EQ(movie.loop_count(), 1);
    EXPECT_EQ(library.log.go_tos, 1u);
    EXPECT_EQ(library.due, 0u) << "a looping movie decodes on within the step";

    ASSERT_TRUE(open());
    EXPECT_EQ(movie.loop_count(), 0) << "an open starts the count again";
    movie.set_looping(false);
    library.due = 4;
    EXPECT_TRUE(movie.advance());
    EXPECT_EQ(movie.loop_count(), 1);
    EXPECT_TRUE(movie.has_ended());
    EXPECT_EQ(library.due, 1u) << "a held movie stops at its end";
    // Held, it has nothing more to show: its end counts once (a GUI video
    // runs its end actions once), by its last frame or by its end time.
    EXPECT_FALSE(movie.advance());
    EXPECT_EQ(movie.loop_count(), 1);
    EXPECT_EQ(library.log.go_tos, 0u);
    movie.rewind();
    EXPECT_TRUE(movie.advance()) << "rewound, it plays again";

    // End times: 0 ends at the first frame; 0.05 s at 30 fps at frame 2.
    for (const auto& [end, loops] : {std::pair{0.0f, 1}, std::pair{0.05f, 0}}) {
        ASSERT_TRUE(open(1.0f, end));
        library.due = 1;
        movie.advance();
        EXPECT_EQ(movie.loop_count(), loops) << end;
    }
    library.due = 1;
    movie.advance();
    EXPECT_EQ(movie.loop_count(), 1) << "frame 2 is 0.0667 s in";
    EXPECT_EQ(movie.end_time(), 0.05f);
    library.due = 3;
    EXPECT_FALSE(movie.advance());
    EXPECT_EQ(movie.loop_count(), 1) << "held at its end time";
    library.due = 1;
    movie.set_looping(true);
    EXPECT_TRUE(movie.advance());
    EXPECT_EQ(movie.loop_count(), 2) << "looping again, it starts over";
}

TEST_F(BinkMovieTest, VolumesFollowTheMasterLevelForVideo) {
    EXPECT_EQ(decibels_to_gain(-50.1f), 0.0f);
    EXPECT_FLOAT_EQ(decibels_to_gain(-50.0f), std::pow(10.0f, -2.5f));
    EXPECT_FLOAT_EQ(decibels_to_gain(0.0f), 1.0f);

    MasterLevelDevice device;
    ASSERT_TRUE(open());
    movie.set_gain(0.5f);
    EXPECT_EQ(library.log.volumes.back().second, 16384);
    movie.set_volume(-6.0f);
    EXPECT_EQ(movie.volume_db(), -6.0f);
    device.level = -51.0f;
    movie.advance();
    EXPECT_EQ(library.log.volumes.back().second, 0) << "a silent master silences the movie at its next step";
    device.level = -20.0f;
    movie.advance();
    EXPECT_EQ(library.log.volumes.back().second,
              static_cast<std::int32_t>(decibels_to_gain(-6.0f) * decibels_to_gain(-20.0f) * 32768.0f));
    movie.set_gain(0.25f);
    movie.advance();
    EXPECT_EQ(library.log.volumes.back().second,
              static_cast<std::int32_t>(0.25f * decibels_to_gain(-20.0f) * 32768.0f))
        << "a gain set (a fade's) outlasts the next step";
    movie.set_volume(-6.0f);

    movie.set_follow_master_level(false);
    const std::size_t calls = library.log.volumes.size();
    movie.advance();
    EXPECT_EQ(library.log.volumes.size(), calls) << "a movie on its own leaves the sound device alone";
    movie.set_volume(-50.0f);
    EXPECT_EQ(library.log.volumes.back().second,
              static_cast<std::int32_t>(decibels_to_gain(-50.0f) * 32768.0f));
    EXPECT_EQ(movie.volume_db(), -6.0f);
}

TEST_F(BinkMovieTest, CopiesOnlyInTheTextureFormatsItKnows) {
    ASSERT_TRUE(open());
    std::vector<std::uint8_t> pixels(64 * 32 * 4);
    for (int format = 0; format <= 12; ++format) movie.copy_frame(pixels.data(), 64 * 4, format);
    EXPECT_EQ(library.log.copies, (std::vector<std::uint32_t>{0x8000000A, 0x8000000B, 0x8000000B, 0x80000007,
                                                              0x80000007, 0x80000005, 0x80000005}));
}

}  // namespace
}  // namespace kvr
