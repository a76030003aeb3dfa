// The bodies' game clock through the engine's whole start-up: bodies read
// the "game" timer while the engine runs, stop with it while the game is
// paused, and read it no more once the engine is gone.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "physics/physic.h"
#include "render/d3d9/adapters.h"
#include "render/model/model.h"
#include "script/libraries/timer_manager.h"
#include "support/scoped_environment.h"

namespace kvr {
namespace {

class BodyClockStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    BodyClockStartUp() {
        TimerManager::instance().pausable.play();
        TimerManager::instance().game_animation.play();
        test::DataTree& tree = folder.tree;
        write_world_scene();
        auto* crate = new Model;
        crate->set_name(script::idstring("crate"));
        BoundingVolume volume;
        volume.min = {-20, -20, -20};
        volume.max = {20, 20, 20};
        volume.radius = volume.max.length();
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        crate->set_bounding_volume(volume);
        crate->set_local_position({0, 0, 500});
        tree.write("data/scenes/shed.torvan", test::scene_file_bytes({crate}));
        write_level("shed", R"(<level><load_scene file="\data\scenes\shed.torvan">
  <body name="crate"><s name="crate" collision_type="box" mass="10"/></body>
</load_scene></level>)");
    }
    ~BodyClockStartUp() override {
        // The process's timers outlive each engine: a game paused in one
        // test stays paused for the next.
        TimerManager::instance().pausable.play();
        TimerManager::instance().game_animation.play();
    }

    // Runs the engine on main.tsf to its quit; answers what it printed.
    std::string run_main(const char* script) {
        folder.tree.write("data/main.tsf", script);
        EngineApplication engine(window);
        if (!engine.init()) {
            ADD_FAILURE() << "the engine did not start";
            return {};
        }
        testing::internal::CaptureStdout();
        std::string failure;
        try {
            engine.run();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(failure, "");
        EXPECT_EQ(engine.script_stack_text(), "");
        body_time = Body::game_time();
        body_delta = Body::game_delta();
        game_time = TimerManager::instance().game.time();
        return out;
    }

    // Every frame is a 20th of a second of game time.
    test::ScopedEnvironment step{"TORVAN_FRAME_STEP", "0.05"};
    // Read at the end of the run, before the engine shuts down.
    float body_time = -1.0f;
    float body_delta = -1.0f;
    float game_time = -1.0f;
};

constexpr const char* preamble = R"(import Application, Math, File, World;
object out, frames, paused_frames, crate;
say(text) { out.print(text, "\n"); }
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    paused_frames := 0;
    World.load("/data/world/shed.xml");
    crate := World.body("crate");
}
// Whether an upward impulse changes the crate's velocity.
pushed() {
    object before := crate.velocity().z;
    crate.apply_lin_impulse(Math.Vector3(0, 0, 5));
    return crate.velocity().z <> before;
}
)";

TEST_F(BodyClockStartUp, BodiesReadTheGameTimerWhileTheEngineRunsAndNotOnceItIsGone) {
    const std::string out = run_main((std::string(preamble) + R"(
update(t, s) {
    frames := frames + 1;
    if (frames = 6) {
        say("pushed " + pushed());
        Application.quit();
    }
}
)")
                                         .c_str());
    EXPECT_EQ(out, "pushed true\n");
    EXPECT_FLOAT_EQ(game_time, 6 * 0.05f);
    EXPECT_EQ(body_time, game_time);
    EXPECT_FLOAT_EQ(body_delta, 0.05f);
    // The engine's shut-down took the clock away again.
    EXPECT_EQ(Body::game_time(), 0.0f);
    EXPECT_FLOAT_EQ(Body::game_delta(), 1.0f / 30.0f);
}

TEST_F(BodyClockStartUp, BodiesStopWithThePausedGameAndTheirCommandsWait) {
    const std::string out = run_main((std::string(preamble) + R"(
update(t, s) {
    frames := frames + 1;
    if (frames = 4) {
        Application.set_pause(true);
    }
}
paused_update(t, s) {
    paused_frames := paused_frames + 1;
    if (paused_frames = 3) {
        say("pushed " + pushed());
        Application.quit();
    }
}
)")
                                         .c_str());
    EXPECT_EQ(out, "pushed false\n");
    // The time of the fourth frame, the last before the pause.
    EXPECT_FLOAT_EQ(game_time, 4 * 0.05f);
    EXPECT_EQ(body_time, game_time);
    EXPECT_EQ(body_delta, 0.0f);
}

}  // namespace
}  // namespace kvr
