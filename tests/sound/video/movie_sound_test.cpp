#include "sound/video/movie_sound.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/clip_writer.h"
#include "platform/video/ffmpeg_video.h"
#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/sound_test_support.h"
#include "sound/video/bink_movie.h"
#include "support/scoped_layer.h"

namespace openal {
namespace {

// 5 frames at 10 a second, each with a tenth of a second of sound per
// track (22,050 samples a second).
constexpr std::int64_t sound_per_frame = 2205;

class MovieSoundTest : public ::testing::Test {
protected:
    MovieSoundTest() {
        DeviceInfo& info = DeviceInfo::instance();
        info.device_settings.clear();
        info.qualities.clear();
        info.load_settings("");
        info.set_settings(kvr::script::idstring(), false, kvr::script::idstring());
        kvr::platform::ClipSpec spec;
        spec.width = 16;
        spec.height = 8;
        spec.frames = 5;
        spec.sound_tracks = 2;
        kvr::platform::write_clip((std::filesystem::path(sound_files.data.root()) / clip).string(), spec,
                                  [](std::int32_t, std::uint8_t*, std::int32_t) {});
    }

    std::unique_ptr<Device> make_device() {
        DeviceOptions options;
        options.reader = &sound_files.reader;
        return std::make_unique<Device>("", options);
    }

    // Steps the movie's clock a frame at a time until it ends.
    void play_through(kvr::BinkMovie& movie) {
        for (int step = 0; step < 20 && !movie.has_ended(); ++step) {
            movie_time = movie_time.load() + 0.1;
            movie.advance();
        }
    }

    // In the mounted data folder.
    std::string clip = "talk.mkv";
    test::SoundFiles sound_files;
    std::atomic<double> movie_time{10.0};
    kvr::platform::FfmpegVideoLibrary library{[this] { return movie_time.load(); }};
    kvr::test::ScopedLayer<kvr::VideoLibrary> installed{kvr::install_video_library, &library};
};

TEST_F(MovieSoundTest, TheChosenTrackIsQueuedAsItsFramesDecodeAtTheMovieVolume) {
    const auto device = make_device();
    {
        kvr::BinkMovie movie;
        movie.set_looping(false);
        ASSERT_TRUE(movie.open(clip, 1, -1, 1.0f, -1.0f, false));
        ASSERT_NE(movie.sound(), nullptr);
        EXPECT_EQ(movie.sound()->queued_frames(), 0);
        movie.set_volume(-6.0f);
        EXPECT_NEAR(movie.sound()->gain(), 0.501f, 0.001f);

        // Two frames in, the sound read along with them (a picture's sound
        // may follow it in the file).
        movie.advance();
        movie_time = movie_time.load() + 0.1;
        movie.advance();
        EXPECT_GE(movie.sound()->queued_frames(), sound_per_frame);
        EXPECT_LE(movie.sound()->queued_frames(), 2 * sound_per_frame);
        play_through(movie);
        // Every frame's sound, the last one's too, which the file keeps
        // after the last picture.
        EXPECT_EQ(movie.sound()->queued_frames(), 5 * sound_per_frame);
    }
    {
        // Preloaded, the file's sound is kept with its pictures.
        kvr::BinkMovie movie;
        movie.set_looping(false);
        ASSERT_TRUE(movie.open(clip, 0, -1, 1.0f, -1.0f, true));
        play_through(movie);
        EXPECT_EQ(movie.sound()->queued_frames(), 5 * sound_per_frame);
    }
}

TEST_F(MovieSoundTest, WithoutAChoiceTheFirstTrackIsHeardButNothingWithoutTheDevice) {
    {
        const auto device = make_device();
        for (const std::int32_t track : {-1, 7}) {
            SCOPED_TRACE(track);
            kvr::BinkMovie movie;
            movie.set_looping(false);
            ASSERT_TRUE(movie.open(clip, track, -1, 1.0f, -1.0f, false));
            ASSERT_NE(movie.sound(), nullptr);
            movie.set_gain(0.25f);
            EXPECT_NEAR(movie.sound()->gain(), 0.25f, 0.001f);
            play_through(movie);
            EXPECT_GE(movie.sound()->queued_frames(), 4 * sound_per_frame);
        }
        kvr::BinkMovie fallback;
        ASSERT_TRUE(fallback.open(clip, 7, 1, 1.0f, -1.0f, false));
        EXPECT_NE(fallback.sound(), nullptr);
    }
    kvr::BinkMovie no_device;
    ASSERT_TRUE(no_device.open(clip, 0, -1, 1.0f, -1.0f, false));
    EXPECT_EQ(no_device.sound(), nullptr);
    play_through(no_device);
    EXPECT_TRUE(no_device.has_ended());
}

// A movie that outlives the device its sound was made on (sound restarted
// while it plays) is silent from then on: its source and buffer names would
// name the next device's own, which OpenAL numbers afresh.
TEST_F(MovieSoundTest, AMovieOutlivingItsDeviceLeavesTheNextOnesSoundsAlone) {
    auto device = make_device();
    kvr::BinkMovie movie;
    ASSERT_TRUE(movie.open(clip, 0, -1, 1.0f, -1.0f, false));
    ASSERT_NE(movie.sound(), nullptr);
    movie.advance();
    device.reset();
    device = make_device();
    std::vector<ALuint> sources(64);
    alGenSources(static_cast<ALsizei>(sources.size()), sources.data());
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    const std::vector<std::int16_t> samples(50, 0);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), 100, 22050);

    movie.set_gain(0.25f);
    play_through(movie);
    movie.rewind();
    movie.close();
    for (const ALuint source : sources) {
        ASSERT_TRUE(alIsSource(source)) << source;
        ALfloat gain = 0.0f;
        ALint queued = -1;
        alGetSourcef(source, AL_GAIN, &gain);
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        EXPECT_EQ(gain, 1.0f) << source;
        EXPECT_EQ(queued, 0) << source;
    }
    ASSERT_TRUE(alIsBuffer(buffer));
    ALint size = 0;
    alGetBufferi(buffer, AL_SIZE, &size);
    EXPECT_EQ(size, 100);
    alDeleteBuffers(1, &buffer);
    alDeleteSources(static_cast<ALsizei>(sources.size()), sources.data());
}

}  // namespace
}  // namespace openal
