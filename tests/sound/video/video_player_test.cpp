#include "sound/video/video_player.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/video/clip_writer.h"
#include "platform/video/ffmpeg_video.h"
#include "script/global_libraries.h"
#include "script/registry.h"
#include "script/subsystems.h"
#include "sound/device_info.h"
#include "sound/openal_device.h"
#include "sound/sound_test_support.h"
#include "sound/video/movie_sound.h"
#include "sound/video/video_player_subsystem.h"
#include "sound/video/video_screen.h"
#include "support/scoped_layer.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "utility/files/async_file_reader.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {
namespace {

// The player's fade clock, stepped by hand: counts of milliseconds.
std::atomic<std::int64_t> video_player_test_ms{0};
std::int64_t video_player_test_counter() { return video_player_test_ms.load(); }

class PlayerScreen final : public VideoScreen {
public:
    static constexpr std::int32_t width = 32;
    static constexpr std::int32_t height = 24;

    bool back_buffer_size(std::int32_t& w, std::int32_t& h) override {
        w = width;
        h = height;
        return true;
    }
    bool read_back_buffer(std::uint8_t* pixels, std::int32_t pitch) override {
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels + y * pitch, back.data() + y * width * 4, width * 4);
        return readable;
    }
    bool update_back_buffer(const std::uint8_t* pixels, std::int32_t w, std::int32_t h) override {
        if (w != width || h != height) return false;
        std::memcpy(back.data(), pixels, back.size());
        return true;
    }
    Shown present() override {
        ++presents;
        return shown;
    }
    // Blue, green, red of the back buffer's pixel.
    std::array<int, 3> pixel(int x, int y) const {
        const std::uint8_t* p = back.data() + (y * width + x) * 4;
        return {p[0], p[1], p[2]};
    }

    std::vector<std::uint8_t> back = std::vector<std::uint8_t>(width * height * 4, 64);
    bool readable = true;
    Shown shown = Shown::presented;
    std::atomic<int> presents{0};
};

class VideoPlayerTest : public ::testing::Test {
protected:
    VideoPlayerTest() {
        player.clock().set_source(video_player_test_counter, 1000);
        player.screen = [this] { return &screen; };
        // Frame i of 16 x 8: blue 40 i, green 8 x, red 16 y.
        platform::ClipSpec spec;
        spec.width = 16;
        spec.height = 8;
        spec.frames = 5;
        clip = dir.file("clip.mkv");
        platform::write_clip(clip, spec, [](std::int32_t index, std::uint8_t* pixels, std::int32_t pitch) {
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) {
                    std::uint8_t* pixel = pixels + y * pitch + x * 4;
                    pixel[0] = static_cast<std::uint8_t>(40 * index);
                    pixel[1] = static_cast<std::uint8_t>(8 * x);
                    pixel[2] = static_cast<std::uint8_t>(16 * y);
                }
        });
    }
    void at_seconds(double seconds) { video_player_test_ms = static_cast<std::int64_t>(seconds * 1000.0); }

    // Waits for the playback thread to end by itself (a generous deadline:
    // a loaded machine may take long to run its turns).
    bool thread_ends() {
        return test::wait_until([this] { return !player.running(); });
    }

    test::TempDir dir;
    std::string clip;
    VirtualFileSystem files;
    std::atomic<double> movie_time{100.0};
    platform::FfmpegVideoLibrary library{[this] { return movie_time.load(); }};
    test::ScopedLayer<VideoLibrary> installed{install_video_library, &library};
    PlayerScreen screen;
    VideoPlayer player;
};

void expect_player_error(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error: " << message;
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), message);
    }
}

TEST_F(VideoPlayerTest, FadesInOverTheCentredMovieAndThenShowsItPlain) {
    at_seconds(0.0);
    player.start(false, clip, false, -1, -1, false, 0.0f, 2.0f, 200, 100, 0);
    EXPECT_EQ(player.offset_x(), 8);
    EXPECT_EQ(player.offset_y(), 8);
    at_seconds(0.5);
    ASSERT_TRUE(player.update());
    // w = 0.75 towards red 200, green 100, blue 0: the movie's black corner,
    // and the screen's grey 64 outside it.
    EXPECT_EQ(screen.pixel(8, 8), (std::array<int, 3>{0, 75, 150}));
    EXPECT_EQ(screen.pixel(0, 0), (std::array<int, 3>{16, 91, 166}));
    EXPECT_TRUE(player.fade_active());

    at_seconds(2.5);
    movie_time = movie_time + 0.1;
    ASSERT_TRUE(player.update());
    EXPECT_EQ(screen.pixel(8 + 2, 8 + 3), (std::array<int, 3>{40, 16, 48})) << "frame 2, unblended";
    EXPECT_EQ(screen.pixel(0, 0), (std::array<int, 3>{64, 64, 64}));
    EXPECT_FALSE(player.fade_active());
    EXPECT_EQ(screen.presents, 2);

    // A fade-out holds the colour once its picture time is over.
    player.fade_out(0.5f, 0.5f, 10, 20, 30);
    at_seconds(3.0);
    movie_time = movie_time + 0.1;
    ASSERT_TRUE(player.update());
    EXPECT_TRUE(player.fade_active()) << "both times must be passed";
    at_seconds(3.6);
    movie_time = movie_time + 0.1;
    ASSERT_TRUE(player.update());
    EXPECT_EQ(screen.pixel(8, 8), (std::array<int, 3>{30, 20, 10}));
    EXPECT_FALSE(player.fade_active());
    movie_time = movie_time + 0.1;
    ASSERT_TRUE(player.update());
    EXPECT_EQ(screen.pixel(8, 8)[0], 160) << "stepped again: the last frame, unblended";

    player.stop_playing(true);
    EXPECT_FALSE(player.movie().is_open());
    expect_player_error([&] { player.update(); },
                        "[VideoPlayer] Update called when bink video was not loaded");
}

// The player opens without a track choice: the clip's first track is heard,
// its gain rising with the sound fade.
TEST_F(VideoPlayerTest, TheFullScreenMovieIsHeardThroughTheSoundFade) {
    platform::ClipSpec spec;
    spec.width = 16;
    spec.height = 8;
    spec.frames = 5;
    spec.sound_tracks = 1;
    const std::string talking = dir.file("talking.mkv");
    platform::write_clip(talking, spec, [](std::int32_t, std::uint8_t*, std::int32_t) {});
    openal::DeviceInfo& info = openal::DeviceInfo::instance();
    info.device_settings.clear();
    info.qualities.clear();
    info.load_settings("");
    info.set_settings(script::idstring(), false, script::idstring());
    AsyncFileReader reader;
    openal::DeviceOptions options;
    options.reader = &reader;
    auto device = std::make_unique<openal::Device>("", options);

    at_seconds(0.0);
    player.start(false, talking, false, -1, -1, false, 1.0f, 1.0f, 0, 0, 0);
    const openal::MovieSound* sound = player.movie().sound();
    ASSERT_NE(sound, nullptr);
    at_seconds(0.25);
    ASSERT_TRUE(player.update());
    EXPECT_NEAR(sound->gain(), 0.25f, 0.01f);
    for (int step = 2; step < 12 && !player.movie().has_ended(); ++step) {
        at_seconds(0.1 * step + 0.25);
        movie_time = movie_time + 0.1;
        ASSERT_TRUE(player.update());
    }
    at_seconds(1.5);
    ASSERT_TRUE(player.update());
    EXPECT_NEAR(sound->gain(), 1.0f, 0.01f) << "the fade is over";
    // 5 frames with a tenth of a second each at 22,050 a second, the last
    // one's lying past the last picture in the file.
    EXPECT_EQ(sound->queued_frames(), 5 * 2205);
    player.stop_playing(false);
    device.reset();
}

TEST_F(VideoPlayerTest, ScriptArgumentsAndRefusals) {
    using script::ScriptValue;
    at_seconds(0.0);
    script::ArgumentList arguments = {ScriptValue::from_string(clip),   ScriptValue::from_bool(true),
                                      ScriptValue::from_number(2.7f),   ScriptValue::from_number(1.0f),
                                      ScriptValue::from_bool(false),    ScriptValue::from_number(0.0f),
                                      ScriptValue::from_number(1.0f),   ScriptValue::from_number(255.9f),
                                      ScriptValue::from_number(256.0f), ScriptValue::from_number(-1.0f)};
    script::ArgumentList nine(arguments.begin(), arguments.end() - 1);
    expect_player_error([&] { player.start_playing_asynch(nine); },
                        "Too few arguments supplied to VideoPlayer::start_playing");
    expect_player_error(
        [&] {
            player.start_fadeout({arguments.begin(), arguments.begin() + 4});
        },
        "Too few arguments supplied to VideoPlayer::start_playing");
    expect_player_error([&] { player.update(); },
                        "[VideoPlayer] Update called when bink video was not loaded");

    player.start_playing_synch(arguments);
    EXPECT_EQ(player.offset_x(), 2);
    EXPECT_EQ(player.offset_y(), 1);
    EXPECT_TRUE(player.movie().looping());
    ASSERT_TRUE(player.update());
    EXPECT_EQ(screen.pixel(2, 1), (std::array<int, 3>{255, 0, 255}))
        << "colour 255.9, 256, -1 at the fade's start";

    screen.shown = VideoScreen::Shown::device_lost;
    movie_time = movie_time + 0.1;
    EXPECT_FALSE(player.update()) << "a lost device is no error";
    screen.shown = VideoScreen::Shown::failed;
    movie_time = movie_time + 0.1;
    expect_player_error([&] { player.update(); },
                        "[VideoPlayer] Invalid call or internal driver error on Present()");

    expect_player_error([&] { player.start(false, clip, false, 17, 0, false, 0, 0, 0, 0, 0); },
                        "[VideoPlayer] Specified offsets would result in blit outside screen");
    expect_player_error([&] { player.start(false, dir.file("none.mkv"), false, 0, 0, false, 0, 0, 0, 0, 0); },
                        "[VideoPlayer] Failed loading video file " + dir.file("none.mkv") +
                            " (no such file)");
    player.screen = nullptr;
    expect_player_error([&] { player.start(false, clip, false, 0, 0, false, 0, 0, 0, 0, 0); },
                        "[VideoPlayer] Failure accessing d3d device");
    player.screen = [this] { return &screen; };
    screen.readable = false;
    player.start(false, clip, false, 0, 0, false, 0, 0, 0, 0, 0);
    EXPECT_FALSE(player.movie().is_open()) << "an unreadable screen stops quietly";
    player.threading_allowed = false;
    expect_player_error(
        [&] { player.start(true, clip, false, 0, 0, false, 0, 0, 0, 0, 0); },
        "[VideoPlayer] Attempt to start threaded video playback when threading is not allowed");
}

// A fade time that is no number (a script's 0/0) is no fade: the picture
// is never blended with a weight that is no number.
TEST_F(VideoPlayerTest, AFadeTimeThatIsNoNumberIsNoFade) {
    at_seconds(0.0);
    player.start(false, clip, false, 0, 0, false, NAN, NAN, 200, 100, 0);
    at_seconds(0.5);
    ASSERT_TRUE(player.update());
    EXPECT_EQ(screen.pixel(0, 0), (std::array<int, 3>{0, 0, 0})) << "the movie's corner, unblended";
    EXPECT_FALSE(player.fade_active());
    player.fade_out(NAN, 1.0f, 10, 20, 30);
    EXPECT_TRUE(player.fade_active()) << "the picture's part stays";
    at_seconds(1.0);
    movie_time = movie_time + 0.1;
    ASSERT_TRUE(player.update());
    EXPECT_EQ(screen.pixel(0, 0), (std::array<int, 3>{35, 10, 5})) << "frame 2 half way to the colour";
    player.stop_playing(false);
}

// A start that fails once the movie is open leaves nothing behind: no
// offset past the screen copy for the next update to write at.
TEST_F(VideoPlayerTest, AStartRefusedAfterTheOpenLeavesThePlayerIdle) {
    using script::ScriptValue;
    at_seconds(0.0);
    const auto arguments = [&](float x, float y) {
        return script::ArgumentList{ScriptValue::from_string(clip), ScriptValue::from_bool(true),
                                    ScriptValue::from_number(x),    ScriptValue::from_number(y),
                                    ScriptValue::from_bool(false),  ScriptValue::from_number(0.0f),
                                    ScriptValue::from_number(0.0f), ScriptValue::from_number(0.0f),
                                    ScriptValue::from_number(0.0f), ScriptValue::from_number(0.0f)};
    };
    for (const std::pair<float, float>& at : {std::pair{17.0f, 0.0f}, std::pair{0.0f, 17.0f}, std::pair{3e9f, 0.0f},
                                             std::pair{0.0f, 3e9f}, std::pair{2147483520.0f, 2147483520.0f}}) {
        const float x = at.first;
        const float y = at.second;
        player.start_playing_synch(arguments(0.0f, 0.0f));
        ASSERT_TRUE(player.movie().is_open());
        expect_player_error([&] { player.start_playing_synch(arguments(x, y)); },
                            "[VideoPlayer] Specified offsets would result in blit outside screen");
        EXPECT_FALSE(player.movie().is_open()) << x << " " << y;
        expect_player_error([&] { player.update(); },
                            "[VideoPlayer] Update called when bink video was not loaded");
    }
    player.screen = nullptr;
    expect_player_error([&] { player.start(false, clip, false, 0, 0, false, 0, 0, 0, 0, 0); },
                        "[VideoPlayer] Failure accessing d3d device");
    EXPECT_FALSE(player.movie().is_open());
    player.screen = [this] { return &screen; };
    player.start(false, clip, false, 16, 16, false, 0, 0, 0, 0, 0);
    EXPECT_TRUE(player.update()) << "the last place the movie fits";
}

TEST_F(VideoPlayerTest, ThePlaybackThreadPlaysToTheEndOrUntilStopped) {
    player.start(true, clip, false, 0, 0, true, 0, 0, 0, 0, 0);
    EXPECT_TRUE(player.running());
    EXPECT_FALSE(player.movie().follow_master_level());
    movie_time = 1000.0;  // every frame due: four a turn
    ASSERT_TRUE(thread_ends());
    EXPECT_GE(player.loop_count(), 1);
    EXPECT_GE(screen.presents, 1);
    EXPECT_TRUE(player.movie().is_open()) << "a thread that ended keeps the movie until the stop";
    player.stop_playing(false);
    EXPECT_FALSE(player.movie().is_open());

    // A looping movie plays until stopped; a new start stops it first, and
    // a stop after a fade that is over returns at the thread's next turn.
    player.start(true, clip, true, 0, 0, false, 0, 0, 0, 0, 0);
    player.start(true, clip, true, 0, 0, false, 0, 0, 0, 0, 0);
    EXPECT_TRUE(player.running());
    player.fade_out(0.1f, 0.1f, 0, 0, 0);
    at_seconds(video_player_test_ms / 1000.0 + 1.0);
    player.stop_playing(true);
    EXPECT_FALSE(player.running());
    EXPECT_FALSE(player.movie().is_open());
}

// The subsystem offers its one player; after a level load it fades the
// player out to black and stops it, so a loading movie ends there.
TEST_F(VideoPlayerTest, TheSubsystemOffersThePlayerAndStopsItAfterALevelLoad) {
    Registry registry;
    Subsystems subsystems{registry, {}};
    VideoPlayerSubsystem videos(subsystems);
    videos.start(Stage::video_player);
    VideoPlayer* offered = videos.player();
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(subsystems.libraries().find("VideoPlayer"), offered);
    expect_player_error([&] { offered->start(false, clip, false, 0, 0, false, 0, 0, 0, 0, 0); },
                        "[VideoPlayer] Failure accessing d3d device");
    offered->screen = [this] { return &screen; };
    offered->clock().set_source(video_player_test_counter, 1000);
    offered->start(false, clip, true, 0, 0, false, 0, 0, 0, 0, 0);
    ASSERT_TRUE(offered->movie().is_open());
    EXPECT_FALSE(offered->fade_active());
    Frame frame;
    videos.step(Phase::loaded_video, frame);
    EXPECT_FALSE(offered->movie().is_open());
    EXPECT_TRUE(offered->fade_active()) << "the fade to black stays set for the next start";
    videos.stop(Stage::video_player);
    EXPECT_EQ(videos.player(), nullptr);
}

}  // namespace
}  // namespace kvr
