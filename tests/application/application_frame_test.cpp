// The frame loop: the order of one frame's calls, running and paused, the
// clamped frame time, requests applied by the next frame, and run.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/application.h"
#include "application/context/context_settings.h"
#include "application/context/win32_window.h"
#include "application/frame_pacer.h"
#include "application_test_support.h"
#include "game/world/test_level_part.h"
#include "game/world/world.h"
#include "input/input.h"
#include "input/input_subsystem.h"
#include "input/input_test_support.h"
#include "online/stats_block.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/line_object_3d.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/texture_db.h"
#include "scene/camera.h"
#include "scene/scene_manager.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/libraries/script_libraries.h"
#include "script/libraries/timed_callbacks.h"
#include "script/libraries/timer_manager.h"
#include "script/member_binding.h"
#include "scripted_application.h"
#include "sound/nil_sound_device.h"
#include "support/scoped_environment.h"
#include "utility/system/error.h"
#include "utility/system/system_usage_tracking.h"

namespace {

std::vector<std::string> frame_calls;

// What scripts call to leave a trace, and to ask for a level load.
class Recorder : public kvr::Class<Recorder> {
public:
    static constexpr std::uint32_t class_id = 0x7e5c0001;
    static constexpr std::string_view script_name = "Recorder";
    static void register_members(kvr::script::MemberSet& set) {
        set.add("note", &Recorder::note);
        set.add("request", &Recorder::request);
    }
    void note(const std::string& text) { frame_calls.push_back(text); }
    void request(const std::string& level) {
        Application::instance()->pending_level = level;
        Application::instance()->pending_bundle = level;
    }
};

class RecordingSound : public kvr::NilSoundDevice {
public:
    void update(float step) override { frame_calls.push_back("sound.update " + std::to_string(step).substr(0, 4)); }
    void draw_debug() override { frame_calls.push_back("sound.draw_debug"); }
};

class RecordingScene : public SceneManager {
public:
    RecordingScene() : SceneManager("") {}
    void update() override { frame_calls.push_back("scene.update"); }
};

// Counts of a clock at 1000 per second that the tests move by hand; the
// timer manager keeps it for the rest of the test binary.
std::int64_t fake_counts = 0;
std::int64_t fake_clock() { return fake_counts; }

constexpr const char* level_script = R"(import Recorder;
import Application;
init() {
    Application.tc_running().add(tc_running, 0, -1);
    Application.tc_paused().add(tc_paused, 0, -1);
    Application.tc_both().add(tc_both, 0, -1);
}
update(time, step) { Recorder.note("update " + time + " " + step); }
paused_update(time, step) { Recorder.note("paused_update " + time + " " + step); }
render() { Recorder.note("render"); }
tc_running(c, clock, since) { Recorder.note("tc_running"); }
tc_paused(c, clock, since) { Recorder.note("tc_paused"); }
tc_both(c, clock, since) { Recorder.note("tc_both"); }
)";

class ApplicationFrameTest : public ::testing::Test {
protected:
    ApplicationFrameTest() {
        frame_calls.clear();
        folder.tree.write("data/main.tsf", level_script);
        folder.tree.write("data/chain_a.tsf", "import Recorder;\ninit() { Recorder.note(\"init a\"); Recorder.request(\"chain_b\"); }");
        folder.tree.write("data/chain_b.tsf", "import Recorder;\ninit() { Recorder.note(\"init b\"); }");
        folder.tree.write("data/again.tsf", "import Recorder;\ninit() { Recorder.request(\"again\"); }");
        folder.tree.write("data/pauser.tsf",
                          "import Recorder;\nimport Application;\nupdate(t, s) { Recorder.note(\"update\"); "
                          "Application.set_pause(true); Recorder.note(\"\" + Application.paused()); }\n"
                          "paused_update(t, s) { Recorder.note(\"paused_update\"); }\n");
        folder.tree.write("data/quitter.tsf",
                          "import Recorder;\nimport Application;\nupdate(t, s) { Recorder.note(\"update\"); "
                          "Application.quit(); }\n");
        folder.tree.write("data/failing.tsf", "\nupdate(t, s) { return 1(); }\n");
        folder.tree.write("data/bad_init.tsf", "\ninit() { return 1(); }\n");

        TimerManager& timers = kvr::TimerManager::instance();
        timers.clock.set_source(fake_clock, 1000);
        app.context_settings = folder.settings("<context/>");
        app.graphics().make_texture_database();
        app.graphics().make_device(nullptr);
        app.scenes().make_camera();
        app.world().make_world("\\data\\textures\\", 30);
        // A level part's step after the units is one of the world's frame's last.
        world_part = std::make_unique<kvr::test::TestLevelPart>(*app.world().world(), 0);
        world_part->on_units_updated = [](float step) {
            frame_calls.push_back("world.update " + std::to_string(step).substr(0, 4));
        };
        app.sound().install(std::make_unique<RecordingSound>());
        kvr::test::start_scripts(app);
        app.scripts().global_library()->add_library("Recorder", &recorder);
        SceneEntry entry;
        entry.owned_scene = std::make_unique<RecordingScene>();
        entry.scene = entry.owned_scene.get();
        app.scenes().table()[kvr::script::idstring("menu")] = std::move(entry);
        app.scenes().table()[kvr::script::idstring("World")].scene = app.world().world();
    }
    ~ApplicationFrameTest() override {
        // The tests after this one run on the platform's counter again.
        kvr::TimerManager::instance().clock = kvr::HighResolutionClock();
        kvr::TimerManager::instance().pausable.play();
        kvr::TimerManager::instance().game_animation.play();
    }

    using TimerManager = kvr::TimerManager;

    // One frame that took the given milliseconds.
    bool frame(std::int64_t milliseconds) {
        fake_counts += milliseconds;
        return app.update(saved);
    }

    // The calls that scripts made.
    static std::vector<std::string> script_calls() {
        std::vector<std::string> made;
        for (const std::string& call : frame_calls) {
            if (call.rfind("scene.", 0) != 0 && call.rfind("sound.", 0) != 0 && call.rfind("world.", 0) != 0)
                made.push_back(call);
        }
        return made;
    }

    kvr::test::DataFolder folder;
    Recorder recorder;
    Application app;
    kvr::RenderingState saved;
    // Leaves the World before the application deletes it.
    std::unique_ptr<kvr::test::TestLevelPart> world_part;
};

TEST_F(ApplicationFrameTest, ARunningFrameThenAPausedOne) {
    app.load_level("main", "main");
    frame_calls.clear();
    ASSERT_FALSE(frame(125));
    EXPECT_EQ(frame_calls,
              (std::vector<std::string>{"update 0.125 0.125", "tc_running", "tc_both", "world.update 0.12",
                                        "scene.update", "sound.draw_debug", "render", "sound.update 0.12"}));
    const auto& presented = app.graphics().d3d_device()->presented_frame();
    ASSERT_FALSE(presented.events.empty());
    EXPECT_EQ(presented.events.front().kind, kvr::wd3d::FrameEvent::Kind::clear);
    EXPECT_EQ(presented.events.front().clear_flags, 7u);

    app.set_pause(true);
    frame_calls.clear();
    ASSERT_FALSE(frame(125));
    EXPECT_EQ(frame_calls,
              (std::vector<std::string>{"paused_update 0.25 0.125", "tc_paused", "tc_both",
                                        "world.update 0.00", "scene.update", "render", "sound.update 0.00"}));
    EXPECT_EQ(TimerManager::instance().game.time(), 0.125f);
    EXPECT_EQ(app.frame_counter, 0) << "run counts the frames";
}

TEST_F(ApplicationFrameTest, ALongFrameMovesTheGameClockByAFifthOfASecond) {
    TimerManager& timers = TimerManager::instance();
    timers.main.reset();
    timers.wall.reset();
    app.load_level("main", "main");
    frame(3000);
    EXPECT_FLOAT_EQ(timers.wall.time(), 3.0f);
    EXPECT_FLOAT_EQ(timers.main.time(), 0.2f);
    EXPECT_FLOAT_EQ(timers.game.time(), 0.2f);
    EXPECT_FLOAT_EQ(app.idle_time, 3.0f);
}

TEST_F(ApplicationFrameTest, APauseAskedForInAFrameStartsWithTheNext) {
    app.load_level("pauser", "pauser");
    frame(10);
    EXPECT_EQ(script_calls(), (std::vector<std::string>{"update", "false"}));
    frame_calls.clear();
    frame(10);
    EXPECT_EQ(script_calls(), std::vector<std::string>{"paused_update"});
    EXPECT_TRUE(TimerManager::instance().pausable.is_paused());
}

TEST_F(ApplicationFrameTest, ALevelAskedForDuringInitLoadsInTheSameFrame) {
    app.pending_level = "chain_a";
    app.pending_bundle = "chain_a";
    frame(10);
    EXPECT_EQ(script_calls(), (std::vector<std::string>{"init a", "init b"}));
    EXPECT_EQ(app.current_level, "chain_b");
    EXPECT_TRUE(app.pending_level.empty());
}

// A level that asks for itself in its start-up would hold the frame for good.
TEST_F(ApplicationFrameTest, ALevelThatAsksForItselfInItsStartUpIsAnError) {
    app.pending_level = "again";
    app.pending_bundle = "again";
    try {
        frame(10);
        FAIL() << "no error";
    } catch (const kvr::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("in one frame"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("\"again\""), std::string::npos) << error.what();
    }
}

// A load while paused leaves the game running from 0; a script that cannot
// be loaded keeps the level before, a failing "init" does not.
TEST_F(ApplicationFrameTest, LoadingWhilePausedAndLoadsThatFail) {
    TimerManager& timers = TimerManager::instance();
    app.load_level("main", "main");
    app.set_pause(true);
    frame(100);
    frame(100);
    ASSERT_TRUE(app.paused);
    app.load_level("chain_b", "chain_b");
    EXPECT_FALSE(app.paused);
    EXPECT_FALSE(timers.pausable.is_paused());
    EXPECT_FALSE(timers.game_animation.is_paused());
    EXPECT_EQ(timers.main.time(), 0.0f);
    EXPECT_EQ(timers.wall.time(), 0.0f);
    EXPECT_EQ(app.current_level, "chain_b");

    auto* const before = app.level_script;
    EXPECT_ANY_THROW(app.load_level("nowhere", "nowhere"));
    EXPECT_EQ(app.level_script, before);
    EXPECT_ANY_THROW(app.load_level("bad_init", "bad_init"));
    EXPECT_NE(app.level_script, nullptr);
    EXPECT_NE(app.level_script, before);
}

TEST_F(ApplicationFrameTest, LetterboxingClearsTheWholeTargetFirst) {
    app.load_level("main", "main");
    app.graphics().set_letterbox_mode(1);
    frame(10);
    const auto& events = app.graphics().d3d_device()->presented_frame().events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().viewport, (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
    const float* viewport = app.graphics().device()->viewport();
    EXPECT_EQ(viewport[1], 0.125f);
    EXPECT_EQ(viewport[3], 0.75f);
    const float k = 1.0f + 0.5f * 0.33333334f;
    EXPECT_FLOAT_EQ(app.graphics().environment()->view_scale_x, k);
    EXPECT_FLOAT_EQ(app.graphics().environment()->view_scale_y, 4.0f / (k * 3.0f));
    app.graphics().set_letterbox_mode(0);
    frame(10);
    EXPECT_EQ(app.graphics().environment()->view_scale_x, 1.0f);
}

// A zoom a script or a settings file gives that leaves no view (not a
// number, or a scale of zero or less) zooms as the default does.
TEST_F(ApplicationFrameTest, AWidescreenZoomThatLeavesNoViewTakesTheDefault) {
    app.load_level("main", "main");
    app.graphics().set_letterbox_mode(2);
    app.statsblocks().make_global_settings();
    kvr::StatsBlock& settings = *app.statsblocks().global_settings();
    const std::int32_t zoom = settings.add_value(kvr::script::idstring("widescreen_zoom"), 0);
    ASSERT_GE(zoom, 0);
    const float k = 1.0f + 0.5f * 0.33333334f;
    for (const float value : {std::nanf(""), INFINITY, -3.0f, -9.0f}) {
        settings.set_number_at(zoom, value);
        frame(10);
        EXPECT_FLOAT_EQ(app.graphics().environment()->view_scale_x, k) << value;
        EXPECT_FLOAT_EQ(app.graphics().environment()->view_scale_y, 4.0f / (k * 3.0f)) << value;
    }
    settings.set_number_at(zoom, 1.5f);
    frame(10);
    EXPECT_FLOAT_EQ(app.graphics().environment()->view_scale_x, 1.5f);
}

// A camera's view keeps its shape on a screen of another shape than 4:3:
// its height follows the screen, its horizontal field stays.
TEST_F(ApplicationFrameTest, TheViewScalesFitTheScreensShape) {
    app.load_level("main", "main");
    kvr::Camera camera;
    // 1 / tan(22.5 degrees): the default field of 45 degrees across.
    const float across = 2.4142134f;
    for (const auto& [width, height] : {std::pair{640.0f, 480.0f}, std::pair{1280.0f, 720.0f}}) {
        app.graphics().display_parameters().set_resolution(width, height);
        frame(10);
        camera.apply_animation();
        const kvr::Matrix4& projection = camera.projection_matrix();
        EXPECT_FLOAT_EQ(projection.m[0][0], across);
        EXPECT_FLOAT_EQ(projection.m[1][1], across * width / height);
    }
    app.graphics().display_parameters().set_resolution(640.0f, 480.0f);
}

TEST_F(ApplicationFrameTest, RunEndsInTheFrameAfterTheQuitRequest) {
    folder.tree.write("data/main.tsf", "import Recorder;\nimport Application;\n"
                                       "update(t, s) { Recorder.note(\"update\"); Application.quit(); }\n"
                                       "render() { Recorder.note(\"render\"); }\n");
    kvr::platform::clear_recorded_tracking_calls();
    app.graphics().environment()->fog_density = 3.0f;
    app.run();
    EXPECT_EQ(frame_calls, (std::vector<std::string>{"update", "world.update 0.00", "scene.update",
                                                     "sound.draw_debug", "render", "sound.update 0.00"}));
    EXPECT_EQ(app.frame_counter, 2);
    EXPECT_EQ(app.graphics().environment()->camera, nullptr) << "the environment is restored";
    EXPECT_EQ(app.graphics().environment()->fog_density, 3.0f);
    const auto sent = kvr::platform::recorded_tracking_calls();
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().key.find(".DEMO_STOP"), std::string::npos);
}

// A run whose device shows nothing (the memory device) waits between
// frames to the renderer settings' refresh rate, on a schedule; with
// TORVAN_FRAME_STEP (a test's fixed game time a frame) the frames follow
// at once.
TEST_F(ApplicationFrameTest, AnIdleRunWaitsForEachFrameAtTheRefreshRate) {
    folder.tree.write("data/main.tsf",
                      "import Application;\nobject n;\ninit() { n := 0; }\n"
                      "update(t, s) { n := n + 1; if (n = 4) { Application.quit(); } }\n");
    const std::int64_t base = fake_counts;
    const FramePacer::Clock::time_point start{std::chrono::hours(1)};
    std::vector<std::int64_t> waits;  // until when, in milliseconds after the run started
    app.frame_pacer = FramePacer(
        [&] { return start + std::chrono::milliseconds(fake_counts - base); },
        [&](FramePacer::Clock::time_point until) {
            fake_counts = base + std::chrono::duration_cast<std::chrono::milliseconds>(until - start).count();
            waits.push_back(fake_counts - base);
        });
    app.pace_idle_frames = true;
    app.graphics().display_parameters().set_refresh_rate(50);
    app.run();
    EXPECT_EQ(waits, (std::vector<std::int64_t>{20, 40, 60, 80}));

    waits.clear();
    const kvr::test::ScopedEnvironment step{"TORVAN_FRAME_STEP", "0.05"};
    app.run();
    EXPECT_TRUE(waits.empty());
}

TEST_F(ApplicationFrameTest, AScriptErrorLeavesRunWithItsPositionAndStack) {
    app.context_settings.reset();
    app.context_settings = folder.settings("<context><script exec='failing'/></context>");
    try {
        app.run();
        FAIL() << "no error";
    } catch (const kvr::script::ScriptRTE::Error& error) {
        EXPECT_EQ(std::string(error.what()), "data\\failing.tsf(2): cant call this thing (type: <number>)");
    }
    EXPECT_EQ(app.script_stack_text, "\tdata\\failing.tsf(2)\n");
    EXPECT_NE(app.graphics().environment()->camera, nullptr) << "not restored after an error";
}

// Trigger callbacks run after the frame's debug lines are set up, so what
// they draw lasts the frame, running or paused.
TEST_F(ApplicationFrameTest, LinesDrawnByInputTriggersLastTheFrame) {
    kvr::test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window("Torvan test", 640, 480);
    app.set_window(&window);
    kvr::test::FakeInput fake;
    kvr::Input& input = fake.start();
    app.subsystems().get<kvr::InputSubsystem>().use_input(std::move(fake.input));
    app.load_level("main", "main");
    kvr::RenderSystem& render_system = *app.graphics().render_system();
    int drawn_into = 0;
    const kvr::test::Recorded recorded;
    kvr::test::RecordingFunction::instance().on_call = [&](std::uint32_t, kvr::script::ArgumentList&) {
        render_system.debug_lines(drawn_into).add_line({0, 0, 0}, {1, 1, 1}, 0xffffffff);
    };
    kvr::test::call(input.make_value(), "add_trigger",
                    {kvr::test::str("space"), kvr::test::num(5), recorded.function(1)});

    const auto press_and_frame = [&](int lines) {
        drawn_into = lines;
        fake.devices.press(0x39);
        frame(10);
        fake.devices.press(0x39, false);
    };
    press_and_frame(0);
    ASSERT_EQ(recorded.calls().size(), 1u);
    EXPECT_EQ(render_system.debug_lines(0).vertex_count(), 2) << "a running frame keeps the trigger's line";
    frame(10);
    app.set_pause(true);
    frame(10);
    press_and_frame(3);
    EXPECT_EQ(recorded.calls().size(), 2u);
    EXPECT_EQ(render_system.debug_lines(3).vertex_count(), 2) << "a paused frame keeps it as well";
    app.input()->reset();
    app.set_window(nullptr);
}

TEST_F(ApplicationFrameTest, AQuitOrAClosedWindowEndsTheLoopBeforeAnythingElse) {
    app.load_level("main", "main");
    app.quit_requested = true;
    app.pause_requested = true;
    frame_calls.clear();
    EXPECT_TRUE(frame(10));
    EXPECT_TRUE(frame_calls.empty());
    EXPECT_FALSE(app.paused);

    app.quit_requested = false;
    kvr::test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window("Torvan test", 640, 480);
    app.set_window(&window);
    window.typed_text() = "typed";
    EXPECT_FALSE(frame(10));
    EXPECT_TRUE(window.typed_text().empty()) << "nothing takes typed text yet";
    window.native_window().post(
        {kvr::platform::WindowEvent::Kind::close, 0, 0, kvr::platform::WindowKey::other, {}});
    frame_calls.clear();
    EXPECT_TRUE(frame(10));
    EXPECT_TRUE(frame_calls.empty());
    app.set_window(nullptr);
}

}  // namespace
