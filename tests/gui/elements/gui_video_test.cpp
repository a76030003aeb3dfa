// Videos in movies: language tracks, the movie opened on the first update
// into a texture of its own when there is no pool, end actions and the
// "loop" signal once per end, commands and slots, a missing file that
// leaves the video still, and an ended video that opens nothing again.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "gui/elements/gui_video.h"
#include "gui/gui_test_support.h"
#include "gui/reels/gui_trigger.h"
#include "platform/video/clip_writer.h"
#include "platform/video/ffmpeg_video.h"
#include "render/video_texture_pool.h"
#include "sound/nil_sound_device.h"
#include "sound/video/video_library.h"
#include "support/scoped_layer.h"

namespace kvr {
namespace {

using script::idstring;

TEST(GuiVideoTracks, TheLanguageShiftsTheTrackAndTheUnitsDigitIsTheFallback) {
    struct Case {
        const char* language;
        std::int32_t track, played, fallback;
    };
    const Case cases[] = {
        {"french", 2, 12, 2},
        {"english", 2, 2, 2},
        {"russian", 13, 73, 3},
        {"french", 0, 0, -1},
        {"klingon", 4, 4, 4},
        // A track id from a file or script near the top of the range stays in it.
        {"russian", 2147483647, 2147483647, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gui::language_track(idstring(c.language), c.track), c.played) << c.language << c.track;
        EXPECT_EQ(gui::fallback_track(c.track), c.fallback) << c.track;
    }
}

// "v" plays a 5-frame clip (16 x 8, frame i blue 40 i); at its end it removes
// "ended" by its end actions, and its "loop" signal hides "signalled".
std::string video_movie(const char* loop) {
    return std::string(R"(<movie name="m"><rect name="ended"/><rect name="signalled"/>
    <video name="v" video="movies/clip.mkv" size="32 16" video_size="16 8" loop=")") +
           loop + R"("><remove object="../ended"/></video>
    <frame><place object="ended"/><place object="signalled"/><place object="v"/>
      <connect object="v" to="signalled" signal="loop" slot="hide"/></frame></movie>)";
}

class GuiVideoTest : public test::GuiScriptTest {
protected:
    GuiVideoTest() {
        files.data.write("movies/clip.mkv", "");
        platform::ClipSpec spec;
        spec.width = 16;
        spec.height = 8;
        spec.frames = 5;
        platform::write_clip(files.data.path("movies/clip.mkv"), spec,
                             [](std::int32_t index, std::uint8_t* pixels, std::int32_t pitch) {
                                 for (int y = 0; y < 8; ++y)
                                     for (int x = 0; x < 16; ++x)
                                         pixels[y * pitch + x * 4] = static_cast<std::uint8_t>(40 * index);
                             });
    }
    ~GuiVideoTest() override {
        // What the videos borrowed goes back before the pool goes.
        gui.clear_workspaces();
        script::safe_point();
        gui::gui_handlers().video_texture_pool = nullptr;
    }
    gui::Video& video(gui::Movie& movie) { return static_cast<gui::Video&>(object(movie, "v")); }
    // A pool of one texture that fits the clip, which the videos borrow.
    void install_pool() {
        files.data.write("pool.xml",
                         R"(<video_texture_pool><texture width="16" height="8"/></video_texture_pool>)");
        ASSERT_TRUE(pool.load("pool.xml"));
        gui::gui_handlers().video_texture_pool = &pool;
    }
    // No texture of the pool shows a movie.
    bool pool_free() {
        for (std::int32_t i = 0; i < pool.size(); ++i)
            if (pool.texture(i).movie() != nullptr) return false;
        return true;
    }

    VideoTexturePool pool;

    // Each look at the movie clock finds it a second later: every frame is due.
    std::atomic<int> movie_seconds{0};
    platform::FfmpegVideoLibrary library{[this] { return static_cast<double>(++movie_seconds); }};
    test::ScopedLayer<VideoLibrary> videos{install_video_library, &library};
};

TEST_F(GuiVideoTest, AMovieThatDoesNotLoopRunsItsEndActionsAndSignalsOnce) {
    gui::Movie& movie = play(video_movie("false"), "m");
    gui::Video& v = video(movie);
    ASSERT_TRUE(v.movie().is_open());
    ASSERT_NE(v.texture(), nullptr);
    EXPECT_FALSE(v.pooled_texture()) << "no pool here: a texture of its own";
    EXPECT_EQ(v.workspace_video().video_texture, v.texture());
    EXPECT_EQ(v.loop_count(), 0);
    EXPECT_FALSE(object(movie, "ended").is_hidden());
    frame();
    EXPECT_EQ(v.loop_count(), 1);
    EXPECT_TRUE(object(movie, "ended").is_hidden());
    EXPECT_TRUE(object(movie, "signalled").is_hidden());
    EXPECT_EQ(v.texture()->pixels()[0], 160) << "the last frame's blue";
    object(movie, "signalled").show();
    frame();
    frame();
    EXPECT_FALSE(object(movie, "signalled").is_hidden()) << "once";
    EXPECT_EQ(v.loop_count(), 1);
}

TEST_F(GuiVideoTest, ALoopingMovieSignalsEachPassAndANewFileStartsTheCountAgain) {
    gui::Movie& movie = play(video_movie("true"), "m");
    gui::Video& v = video(movie);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_GE(v.loop_count(), 2);
    const VideoTexture* texture = v.texture();
    v.set_video("movies/clip.mkv");
    EXPECT_EQ(v.texture(), texture) << "the same path does not open again";
    v.set_video("movies\\CLIP.mkv");
    EXPECT_EQ(v.loop_count(), 0);
    EXPECT_TRUE(v.movie().is_open()) << "paths are the data folder's";
    EXPECT_TRUE(v.trigger_slot(idstring("pause"), nullptr));
    EXPECT_TRUE(v.trigger_slot(idstring("rewind"), nullptr));
    EXPECT_TRUE(v.trigger_slot(idstring("play"), nullptr));
    EXPECT_FALSE(v.trigger_slot(idstring("jump"), nullptr));
    v.set_volume(-60.0f);
    EXPECT_EQ(v.movie().volume_db(), -60.0f);
}

// Any set action's volume reaches a video, not only the video's own.
TEST_F(GuiVideoTest, APlaceActionSetsAVideosVolume) {
    gui::Movie& movie =
        play(R"(<movie name="m"><video name="v" video="movies/clip.mkv" size="32 16" loop="true"/>
        <frame><place object="v" volume="-20"/></frame>
        <frame skip="4"/>
        <frame><set_video object="v" volume="-30"/></frame>
        <frame><pause/></frame></movie>)",
             "m");
    gui::Video& v = video(movie);
    frame();
    EXPECT_EQ(v.movie().volume_db(), -20.0f);
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_EQ(v.movie().volume_db(), -30.0f);
}

TEST_F(GuiVideoTest, AMissingFileLeavesTheVideoStillAndIsTriedAgain) {
    gui::Movie& movie = play(video_movie("true"), "m");
    gui::Video& v = video(movie);
    v.set_video("movies/missing.mkv");
    frame();
    EXPECT_FALSE(v.movie().is_open());
    EXPECT_EQ(v.texture(), nullptr);
    EXPECT_EQ(v.loop_count(), 0);
    files.data.write("movies/missing.mkv", "");
    std::filesystem::copy_file(files.data.path("movies/clip.mkv"), files.data.path("movies/missing.mkv"),
                               std::filesystem::copy_options::overwrite_existing);
    frame();
    EXPECT_TRUE(v.movie().is_open());
}

// The movie file's own file, which the element keeps trying, is said once
// at its line; one that a script names is not.
TEST_F(GuiVideoTest, AMovieFilesVideoThatDoesNotOpenIsSaidOnceAtItsLine) {
    testing::internal::CaptureStderr();
    gui::Movie& movie = play(
        "<movie name=\"m\">\n<video name=\"v\" video=\"movies/clp.mkv\" size=\"32 16\"/>"
        "<frame><place object=\"v\"/></frame></movie>",
        "m");
    frame();
    frame();
    video(movie).set_video("movies/none.mkv");
    frame();
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "[GUI] ui/movies.xml(2): video=\"movies/clp.mkv\" does not open as a video file (no such file); the "
        "element shows nothing (did you mean movies\\clip.mkv?)\n");
}

TEST_F(GuiVideoTest, WhileHiddenItsWorkspaceIsOneHiddenUserOfTheTexture) {
    gui::Movie& movie = play(video_movie("true"), "m");
    gui::Video& v = video(movie);
    const VideoTexture& texture = *v.texture();
    EXPECT_TRUE(texture.hidden_users().empty());
    v.hide();
    frame();
    frame();
    ASSERT_EQ(texture.hidden_users().size(), 1u) << "entered once";
    EXPECT_EQ(texture.hidden_users()[0], movie.workspace_member());
    v.show();
    frame();
    EXPECT_TRUE(texture.hidden_users().empty());
    EXPECT_EQ(texture.sound_device(), nullptr) << "a video on the screen is not heard in the world";
}

TEST_F(GuiVideoTest, AVideoInTheWorldGivesItsTextureTheSoundDevice) {
    NilSoundDevice sound;
    load(video_movie("true"));
    gui::Workspace* world =
        gui.create_workspace(Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    world->set_timer(&clock);
    world->play(idstring("m"));
    frame(0.0f);
    ASSERT_NE(world->movie(), nullptr);
    gui::Video& v = video(*world->movie());
    v.play_movie();
    ASSERT_NE(v.texture(), nullptr);
    EXPECT_EQ(v.texture()->sound_device(), &sound);
}

// Once its end gave the pool's texture back, no command opens the movie or
// borrows a texture again: the pool would step the freed element's movie.
TEST_F(GuiVideoTest, AnEndedVideoOpensNothingAndBorrowsNoTexture) {
    install_pool();
    gui::Movie& movie = play(video_movie("true"), "m");
    gui::Video& v = video(movie);
    ASSERT_TRUE(v.pooled_texture());
    movie.destroy("v");
    ASSERT_TRUE(pool_free());
    v.set_loop(true);
    v.play_movie();
    v.pause();
    v.rewind();
    v.set_volume(-10.0f);
    v.set_track_id(3);
    v.set_video("movies\\CLIP.mkv");
    v.update();
    EXPECT_TRUE(pool_free());
    EXPECT_EQ(v.texture(), nullptr);
    EXPECT_FALSE(v.movie().is_open());
    script::safe_point();
    pool.update();
}

// A set action whose pointer placing runs a script that ends the video
// leaves it closed (its loop would have opened it again).
TEST_F(GuiVideoTest, ASetActionWhoseTargetEndedMeanwhileOpensNothing) {
    install_pool();
    run_script = [](const std::string&) { gui::running_movie()->destroy("v"); };
    gui::Movie& movie = play(R"(<movie name="m"><trigger name="kill" type="script">kill</trigger>
        <sprite name="s"><frame><trigger_slot object="/kill" slot="trigger"/></frame></sprite>
        <layout name="fit" mouse_visibility="up"><item object="s" at="1 1"/></layout>
        <video name="v" video="movies/clip.mkv" size="32 16" video_size="16 8"/>
        <frame><place object="kill"/><remove object="fit"/>
          <set_video object="v" track_mouse="true" loop="true"/></frame></movie>)",
                             "m");
    EXPECT_EQ(movie.find_child("v"), nullptr);
    EXPECT_TRUE(pool_free());
    script::safe_point();
    pool.update();
}

}  // namespace
}  // namespace kvr
