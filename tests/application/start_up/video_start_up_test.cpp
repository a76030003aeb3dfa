// The video player through the engine's whole start-up: the scripts'
// "VideoPlayer" plays a clip of the data folder on the drawing device,
// stepped by the level's script, until the clip ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "platform/graphics/gl_device.h"
#include "platform/video/clip_writer.h"
#include "platform/video/ffmpeg_video.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/graphics_layer.h"
#include "sound/video/video_library.h"
#include "support/scoped_environment.h"
#include "support/scoped_layer.h"

namespace kvr {
namespace {

class VideoStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    VideoStartUp() : StartUpFolder(320, 240) {
        folder.tree.write("Context.XML", "<context><compile scripts='false' xml='false'/></context>");
        folder.tree.write("data/sb_templates/sb_render.xml", R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)");
        folder.tree.write("data/settings/scenes.xml", "<scenes><world/></scenes>");
        folder.tree.write("data/settings/layers.xml",
                          R"(<render_layers><layer name="ambient" id="1"/></render_layers>)");
        platform::ClipSpec spec;
        spec.width = 32;
        spec.height = 16;
        spec.frames = 5;
        folder.tree.write("data/movies/intro.mkv", "");
        platform::write_clip(folder.tree.root() + "data/movies/intro.mkv", spec,
                             [](std::int32_t index, std::uint8_t* pixels, std::int32_t pitch) {
                                 for (int y = 0; y < 16; ++y)
                                     for (int x = 0; x < 32; ++x)
                                         pixels[y * pitch + x * 4] = static_cast<std::uint8_t>(index * 50);
                             });
    }

    std::string run(const std::string& script) {
        folder.tree.write("data/main.tsf", script);
        EngineApplication engine(window);
        EXPECT_TRUE(engine.init());
        testing::internal::CaptureStdout();
        engine.run();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(engine.script_stack_text(), "");
        return printed;
    }

    test::ScopedLayer<platform::GraphicsLayer> card{platform::install_graphics_layer,
                                                    &platform::gl_graphics_layer()};
    // Each look at the movie clock finds it a second later: every step
    // decodes its four frames.
    std::atomic<int> movie_seconds{0};
    platform::FfmpegVideoLibrary library{[this] { return static_cast<double>(++movie_seconds); }};
    test::ScopedLayer<VideoLibrary> videos{install_video_library, &library};
};

TEST_F(VideoStartUp, TheLevelScriptPlaysAClipOnTheScreenUntilItEnds) {
    // A level load ends what plays (after its fade), so the level starts
    // its clip once it runs.
    const std::string printed = run(R"(import Application, File, VideoPlayer;
object out, frames;
say(text) { out.print(text, "\n"); }
init() {
    out := File.open("/console/out", "w");
    frames := 0;
}
update(t, s) {
    frames := frames + 1;
    if (frames = 1) {
        VideoPlayer.start_playing_synch("/data/movies/intro.mkv", false, -1, -1, true, 0, 0.5, 0, 0, 0);
        say("loops " + VideoPlayer.loop_count());
    } else {
        say("shown " + VideoPlayer.update() + ", loops " + VideoPlayer.loop_count());
    }
    if (frames = 3) {
        VideoPlayer.stop_playing(true);
        Application.quit();
    }
}
)");
    EXPECT_EQ(printed, "loops 0\nshown true, loops 0\nshown true, loops 1\n");
}

// Quitting while a looping clip plays on the player's own thread: the
// thread ends before the player and the device go (a crash, a hang or a
// race in the sanitizer build otherwise).
TEST_F(VideoStartUp, QuittingMidVideoEndsThePlaybackThreadFirst) {
    const std::string printed = run(R"(import Application, File, VideoPlayer;
object out, frames;
init() {
    out := File.open("/console/out", "w");
    frames := 0;
}
update(t, s) {
    frames := frames + 1;
    if (frames = 1) {
        VideoPlayer.start_playing_asynch("/data/movies/intro.mkv", true, -1, -1, true, 0, 0, 0, 0, 0);
        out.print("playing on its thread\n");
    }
    if (frames = 3) {
        Application.quit();
    }
}
)");
    EXPECT_EQ(printed, "playing on its thread\n");
}

TEST_F(VideoStartUp, AClipPlaysOnItsOwnThreadOnTheCardWhileTheLevelRuns) {
    // The thread decodes four frames a step: two steps end the clip. The
    // main thread draws its frames meanwhile.
    testing::internal::CaptureStderr();
    const std::string printed = run(R"(import Application, File, VideoPlayer;
object out, frames;
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    VideoPlayer.start_playing_asynch("/data/movies/intro.mkv", false, -1, -1, true, 0, 0, 0, 0, 0);
}
update(t, s) {
    frames := frames + 1;
    if (VideoPlayer.loop_count() = 1 or frames = 20000) {
        out.print("loops " + VideoPlayer.loop_count(), "\n");
        VideoPlayer.stop_playing(false);
        Application.quit();
    }
}
)");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "loops 1\n");
    EXPECT_EQ(errors.find("[VideoPlayer]"), std::string::npos) << errors;
}

}  // namespace
}  // namespace kvr
