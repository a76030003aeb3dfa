// The application's script members for state, debug drawing, display and
// render set-up, called natively and through scripts.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/context/context_settings.h"
#include "application_test_support.h"
#include "online/stats_block.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/line_object_3d.h"
#include "render/render_system.h"
#include "scene/object_3d.h"
#include "script/combined_library.h"
#include "script/global_libraries.h"
#include "script/language/script_rte.h"
#include "script/libraries/script_libraries.h"
#include "script/libraries/timed_callbacks.h"
#include "script/libraries/timer_manager.h"
#include "script/member_set.h"
#include "scripted_application.h"
#include "utility/system/system_volume.h"

namespace kvr {
namespace {

using script::idstring;
using script::ScriptValue;

class ApplicationStateTest : public ::testing::Test {
protected:
    ApplicationStateTest() {
        folder.tree.write("data/sb_templates/sb_score.xml",
                          "<t><block name='score'><var name='points' type='number'/></block></t>");
        app.context_settings = folder.settings("<context/>");
        app.graphics().make_device(nullptr);
        test::start_scripts(app);
    }
    ~ApplicationStateTest() override {
        TimerManager::instance().pausable.play();
        TimerManager::instance().game_animation.play();
    }

    // Runs f() of a script that imports the application.
    std::string run(const std::string& body) {
        script::ScriptRTE::LoadedScript* script = app.scripts().runtime()->load_script_text(
            "import Application;\nimport Math;\nf() {\n" + body + "\n}\n");
        const std::string result = script->call(idstring("f")).to_string();
        app.scripts().runtime()->release_script(script);
        return result;
    }
    LineObject3D& frame_lines() { return app.graphics().render_system()->debug_lines(0); }
    LineObject3D& unpaused_lines() { return app.graphics().render_system()->debug_lines(4); }
    static std::uint32_t first_color(LineObject3D& lines) { return lines.batch(0).front().color; }

    test::DataFolder folder;
    Application app;
};

TEST_F(ApplicationStateTest, APauseRequestTakesEffectWithTheNextFrame) {
    TimerManager& timers = TimerManager::instance();
    EXPECT_EQ(run("Application.set_pause(true); return Application.paused();"), "false");
    app.apply_pause_request();
    EXPECT_EQ(run("return Application.paused();"), "true");
    EXPECT_TRUE(timers.pausable.is_paused());
    EXPECT_TRUE(timers.game_animation.is_paused());
    app.set_pause(false);
    app.apply_pause_request();
    EXPECT_FALSE(app.paused || timers.pausable.is_paused() || timers.game_animation.is_paused());

    EXPECT_EQ(run("Application.quit(); return Application.debug_build();"), "false");
    EXPECT_TRUE(app.quit_requested);
    EXPECT_EQ(run("Application.pause_ai := true; return Application.pause_ai;"), "false");
    EXPECT_EQ(run("Application.break(); return Application.stall_log_message(5) + Application.stall_log_size();"),
              "0");
    EXPECT_EQ(run("return Application.mode() + Application.editor() + Application.context();"),
              "normalfalse" + app.context_settings->context_name());
}

TEST_F(ApplicationStateTest, ResetTimersZeroesTheClocksAndTheCallbackLists) {
    TimerManager& timers = TimerManager::instance();
    timers.main.advance(2.0f);
    timers.wall.advance(3.0f);
    app.callbacks().both()->update(4.0f);
    app.idle_time = 5.0f;
    EXPECT_NE(run("return Application.time();"), "0");
    run("Application.reset_timers();");
    EXPECT_EQ(timers.main.time(), 0.0f);
    EXPECT_EQ(timers.game.time(), 0.0f);
    EXPECT_EQ(timers.wall.time(), 0.0f);
    EXPECT_EQ(timers.game_animation.time(), 0.0f);
    EXPECT_EQ(app.callbacks().both()->time(), 0.0f);
    EXPECT_EQ(app.idle_time, 0.0f);
    EXPECT_EQ(run("return Application.tc_both() = Application.tc_running();"), "false");
}

TEST_F(ApplicationStateTest, DebugDrawingClampsColoursAndGoesToItsLines) {
    run("Application.draw_line(Math.Vector3(0, 0, 0), Math.Vector3(1, 0, 0), 1.5, -1, 0.5);");
    ASSERT_EQ(frame_lines().vertex_count(), 2);
    EXPECT_EQ(first_color(frame_lines()), 0xffff007fu);

    frame_lines().clear();
    app.draw_sphere({}, 1.0f, 1.5f, 0.0f, 0.0f);
    EXPECT_EQ(first_color(frame_lines()), 0xffff0000u) << "clamped like draw_line";

    frame_lines().clear();
    run("Application.draw_circle(Math.Vector3(0, 0, 0), 2, 0, 1, 0);");
    EXPECT_EQ(frame_lines().vertex_count(), 64);

    run("Application.draw_line_unpaused(Math.Vector3(0, 0, 0), Math.Vector3(1, 0, 0), 0, 0, 1);");
    app.draw_sphere_unpaused({}, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_GT(unpaused_lines().vertex_count(), 2);
    EXPECT_EQ(first_color(unpaused_lines()), 0xff0000ffu);

    frame_lines().clear();
    app.draw_rotation({1.0f, 2.0f, 3.0f}, GQuat());
    ASSERT_EQ(frame_lines().vertex_count(), 6);
    const std::vector<LineVertex>& axes = frame_lines().batch(0);
    EXPECT_EQ(axes[1].position.x, 101.0f);
    EXPECT_EQ(axes[3].position.y, 102.0f);
    EXPECT_EQ(axes[5].position.z, 103.0f);
    EXPECT_EQ(axes[5].color, 0xff0000ffu);

    frame_lines().clear();
    run("Application.draw(3, 1, 1, 1); Application.draw(\"text\", 1, 1, 1); Application.draw(Application.levels_xml(), 1, 1, 1);");
    EXPECT_EQ(frame_lines().vertex_count(), 0);
    Object3D object;
    app.draw(object.make_value(), 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(frame_lines().vertex_count(), 24);

    frame_lines().clear();
    frame_lines().accepts_lines = false;
    app.draw_line({}, {1.0f, 1.0f, 1.0f}, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(frame_lines().vertex_count(), 0);
}

TEST_F(ApplicationStateTest, BrightnessAndClearColour) {
    struct Case {
        float brightness;
        int index;
        std::uint16_t entry;
    };
    GammaRamp ramp;
    for (const Case& c : {Case{1.0f, 255, 65535}, Case{1.0f, 128, 32896}, Case{0.0f, 255, 0}, Case{2.0f, 128, 65535},
                          Case{2.0f, 127, 65278}, Case{-1.0f, 200, 0}}) {
        app.set_brightness(c.brightness);
        app.graphics().device()->gamma_ramp(&ramp);
        EXPECT_EQ(ramp.red[c.index], c.entry) << c.brightness << " " << c.index;
        EXPECT_EQ(ramp.blue[c.index], c.entry);
    }
    run("Application.set_clear_color(Math.Vector3(2, -1, 0.5));");
    EXPECT_EQ(app.graphics().device()->clear_color(), 0x00ff007fu);
}

TEST_F(ApplicationStateTest, StatsBlocksCallbackListsAndStatistics) {
    app.statsblocks().load_templates(app.context_settings->statsblock_templates());
    StatsBlock* stored = app.make_statsblock(idstring("score"), idstring("score"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(app.get_statsblock(idstring("score")), stored);
    EXPECT_EQ(run("return Application.get_statsblock(\"none\");"), "");
    run("Application.clear_statsblocks(); Application.clear_statsblocks();");
    EXPECT_TRUE(app.statsblocks().named().empty());
    EXPECT_EQ(run("return Application.get_statsblock(\"score\");"), "");

    app.platform.screen_width = 800;
    app.platform.screen_height = 600;
    EXPECT_EQ(run("object s := Application.screen_resolution(); return \"\" + s.x + \" \" + s.y + \" \" + s.z;"),
              "800 600 0");
    EXPECT_EQ(run("return \"\" + Application.fps() + Application.batch_count() + Application.triangle_count() + "
                  "Application.texture_switches() + Application.render_settings_dirty();"),
              "0000false");
}

TEST_F(ApplicationStateTest, SystemRunsProgramsWithoutAShellInTheDataFolder) {
    EXPECT_EQ(app.system("false", false), 1);
    EXPECT_EQ(app.system("no-such-program-anywhere", true), -1);
    EXPECT_EQ(app.system("", true), -1);
    EXPECT_EQ(app.system("sh -c \"exit 3\"", true), 3);
    EXPECT_EQ(app.system("sh -c \"pwd > here.txt; case $0 in 'a b') exit 0;; esac; exit 1\" \"a b\"", true), 0);
    EXPECT_NE(folder.tree.read("here.txt").find("Data Root"), std::string::npos);
    EXPECT_EQ(app.system("touch \"; echo hacked\"", true), 0) << "no shell reads the text";
    EXPECT_EQ(folder.tree.read("; echo hacked"), "");
}

TEST_F(ApplicationStateTest, ReadingTheLevelsAgainEndsTheOldLevelNodesWhileAScriptIsInsideOne) {
    folder.tree.write("data/levels/a/level.xml", "<level name='a'><part/><part/></level>");
    app.context_settings.reset();
    app.context_settings = folder.settings("<context/>");
    app.reload_levels_xml();
    // The function reads the levels again from inside for_each of the level
    // node it walks: that node ends, and its walk stops after the call.
    script::ScriptRTE::LoadedScript* script = app.scripts().runtime()->load_script_text(
        "import Application;\n"
        "object calls;\n"
        "again(part) { calls := calls + 1; Application.reload_levels_xml(); }\n"
        "f() {\n"
        "    calls := 0;\n"
        "    object level := Application.levels_xml().child(0);\n"
        "    level.for_each(\"part\", again);\n"
        "    return \"\" + calls + \" \" + (not level) + \" \" + "
        "Application.levels_xml().child(0).num_children();\n"
        "}\n");
    const std::string result = script->call(idstring("f")).to_string();
    app.scripts().runtime()->release_script(script);
    EXPECT_EQ(result, "1 true 2");
}

TEST_F(ApplicationStateTest, SystemVolume) {
    platform::use_memory_volume(true);
    run("Application.set_system_volume(1);");
    EXPECT_EQ(run("return Application.get_system_volume();"), "1");
    app.set_system_volume(0.5f);
    EXPECT_NEAR(app.get_system_volume(), 0.5f, 1.0f / 65535.0f);
    app.set_system_volume(7.0f);
    EXPECT_EQ(app.get_system_volume(), 1.0f);
    app.set_system_volume(-2.0f);
    EXPECT_EQ(app.get_system_volume(), 0.0f);
    platform::use_memory_volume(false);
}

}  // namespace
}  // namespace kvr
