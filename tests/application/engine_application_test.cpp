// The engine program's side of the process entry: the application behind
// the entry's seam, the console file scripts print to, and "-c".
#include "application/engine_application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/application.h"
#include "application/context/win32_window.h"
#include "application_test_support.h"
#include "effects/deflection/deflector.h"
#include "effects/effect_manager.h"
#include "effects/particles/light_visualizer.h"
#include "effects/particles/particle_effect.h"
#include "render/d3d9/adapters.h"
#include "script/language/script_rte.h"
#include "script/language/script_vm.h"
#include "support/data_tree.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "utility/files/virtual_file_system.h"

namespace kvr {
namespace {

constexpr const char* console_render_template = R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)";

void use_test_card() {
    wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
        displays.push_back({"Test card", "test", {{640, 480, 60}, {800, 600, 60}}});
        return true;
    });
}

TEST(ConsoleFileSystem, OnlyTheOutputFileOpensAndOnlyForWriting) {
    ConsoleFileSystem console;
    EXPECT_TRUE(console.exists("out"));
    EXPECT_TRUE(console.exists("OUT"));
    EXPECT_FALSE(console.exists("err"));
    for (const char* mode : {"r", "r+", "w+"}) EXPECT_EQ(console.open("out", mode).store(), nullptr) << mode;
    EXPECT_EQ(console.open("other", "w").store(), nullptr);
    EXPECT_FALSE(console.make_dir("x"));
    EXPECT_FALSE(console.remove("out"));

    std::vector<std::string> names;
    console.list(names, "", "*.txt;o*", false);
    console.list(names, "", "*", true);
    console.list(names, "sub", "*", false);
    EXPECT_EQ(names, std::vector<std::string>{"out"});

    testing::internal::CaptureStdout();
    Archive archive = console.open("out", "a");
    archive.write_line("first");
    archive.set_position(0, 0);
    archive.write_line("second");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\r\nsecond\r\n") << "positions do not overwrite";
}

class EngineApplicationTest : public ::testing::Test {
protected:
    EngineApplicationTest() {
        use_test_card();
        folder.tree.write("Context.XML", "<context><compile scripts='false' xml='false'/></context>");
        folder.tree.write("data/sb_templates/sb_render.xml", console_render_template);
        folder.tree.write("data/settings/layers.xml", "<render_layers/>");
        folder.tree.write("data/settings/scenes.xml", "<scenes><scene name='stage' type='scene'/></scenes>");
    }
    ~EngineApplicationTest() override { wd3d::set_display_source({}); }

    test::DataFolder folder;
    test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window{"Torvan test", 640, 480};
};

TEST_F(EngineApplicationTest, ALevelPrintsOnTheConsoleAndQuits) {
    folder.tree.write(
        "data/main.tsf",
        "import Application, File, stage;\nobject out, frames;\n"
        "init() { out := File.open(\"/console/out\", \"w\"); frames := 0; out.print(\"init \", "
        "Application.running(), \"\\n\"); }\n"
        "update(t, s) { frames := frames + 1; if (frames >= 3) { out.print(frames, \" frames\\n\"); "
        "Application.quit(); } }\n");
    EngineApplication engine(window);
    EXPECT_EQ(engine.application().window, &window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "init main\n3 frames\n");
    EXPECT_EQ(engine.application().frame_counter, 4) << "the frame after the quit request ends the loop";
    EXPECT_EQ(engine.script_stack_text(), "");
}

TEST_F(EngineApplicationTest, ALevelPlaysAnEffectOfTheEffectsFolder) {
    folder.tree.write("data/effects/e_sparks.xml",
                      "<effects><effect name='sparks'><particle_effect time='60' num_particles='4'>"
                      "<visualizer type='halo'><data image='spark'/><assign_particle range='0 4'/></visualizer>"
                      "<visualizer type='light'><data color='255 200 100'/><assign_particle index='0'/></visualizer>"
                      "</particle_effect></effect></effects>");
    folder.tree.write("data/effects/fire/e_broken.xml",
                      "<effects><effect name='broken'><particle_effect/></effect></effects>");
    folder.tree.write("data/main.tsf",
                      "import Application, File, Math, World;\nobject out, frames;\n"
                      "init() { out := File.open(\"/console/out\", \"w\"); frames := 0;\n"
                      "  out.print(World.play_effect(\"sparks\", Math.Vector3(0, 0, 0)), \" \",\n"
                      "            World.play_effect(\"broken\", Math.Vector3(0, 0, 0)), \" \",\n"
                      "            World.play_effect(\"sprks\", Math.Vector3(0, 0, 0)), \"\\n\"); }\n"
                      "update(t, s) { frames := frames + 1; if (frames >= 3) { Application.quit(); } }\n");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    const EffectManager* effects = EffectManager::instance();
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(effects->effect_count(), 1) << "the broken effect dropped alone";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 -1 -1\n");
    // A name of no effect is said where the script names it.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, testing::HasSubstr("main.tsf(5): No effect \"broken\" to play; nothing plays\n"));
    EXPECT_THAT(said,
                testing::HasSubstr(
                    "main.tsf(6): No effect \"sprks\" to play; nothing plays (did you mean sparks?)\n"));
    ASSERT_EQ(effects->main_list().entries.size(), 1u) << "still running after three frames";
    ASSERT_NE(effects->existing_light_pool(), nullptr);
    EXPECT_EQ(effects->existing_light_pool()->lent(), 1u) << "its flare lit";
}

TEST_F(EngineApplicationTest, AScriptedDeflectorPushesADeflectedEffect) {
    folder.tree.write("data/effects/e_smoke.xml",
                      "<effects><effect name='smoke'><particle_effect time='60' num_particles='2'>"
                      "<deflection sample='false' velocity_damp='0'/>"
                      "<visualizer type='halo'><data image='smoke'/><assign_particle range='0 2'/></visualizer>"
                      "</particle_effect></effect></effects>");
    folder.tree.write(
        "data/main.tsf",
        "import Application, Deflection, File, Math, World;\nobject out, frames;\n"
        "init() { out := File.open(\"/console/out\", \"w\"); frames := 0;\n"
        "  out.print(Deflection.add(\"sphere\", Math.Vector3(0, 0, 0), \"constant\", \"max_g\", 5), \" \",\n"
        "            World.play_effect(\"smoke\", Math.Vector3(0, 0, 10)), \"\\n\"); }\n"
        "update(t, s) { frames := frames + 1; if (frames >= 5) { Application.quit(); } }\n");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 1\n");
    const EffectManager* effects = EffectManager::instance();
    ASSERT_EQ(effects->main_list().entries.size(), 1u);
    auto* smoke = dynamic_cast<EffectClasses::ParticleEffect::Instance*>(effects->main_list().entries[0].instance);
    ASSERT_NE(smoke, nullptr);
    const Particle& particle = smoke->particles().particles[0];
    EXPECT_GT(particle.velocity.z, 0.0f) << "pushed away from the deflector below";
    EXPECT_GT(particle.world_position.z, 10.0f);
    EXPECT_EQ(DeflectorStore::global().size(), 1u);
    DeflectorStore::global().clear();
}

TEST_F(EngineApplicationTest, AScriptErrorLeavesItsStack) {
    folder.tree.write("data/main.tsf",
                      "import Math;\nfail() { return Math.sqrt(-1); }\nupdate(t, s) { fail(); }\n");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    try {
        engine.run();
        FAIL() << "no error";
    } catch (const script::ScriptRTE::Error& error) {
        EXPECT_NE(std::string(error.what()).find("main.tsf(2)"), std::string::npos) << error.what();
    }
    EXPECT_NE(engine.script_stack_text().find("main.tsf(3)"), std::string::npos)
        << engine.script_stack_text();
}

// The user's Ctrl-C ends a run whose script never returns, and the crash
// report says where the script was.
TEST(EngineHooks, CtrlCStopsAScriptStuckInALoop) {
    use_test_card();
    test::TempDir work;
    test::DataTree tree;
    tree.write("Context.XML", "<context><compile scripts='false' xml='false'/></context>");
    tree.write("data/sb_templates/sb_render.xml", console_render_template);
    tree.write("data/settings/layers.xml", "<render_layers/>");
    tree.write("data/settings/scenes.xml", "<scenes/>");
    // It says when it spins, in a file of its folder.
    tree.write("data/main.tsf",
               "import File;\nspin() {\n  File.close(File.open(\"/spinning\", \"w\"));\n  object n := 0;\n"
               "  while (true) { n := n + 1; }\n}\nupdate(t, s) { spin(); }\n");
    const test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    const test::ScopedEnvironment instances{"TORVAN_INSTANCE_DIR", work.path().c_str()};
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());

    std::atomic<bool> returned{false};
    std::thread user([&] {
        // Once the script spins: past the frame's look for a stop request.
        if (test::wait_until([&] { return returned || std::filesystem::exists(tree.root() + "spinning"); }) &&
            !returned)
            std::raise(SIGINT);
    });
    testing::internal::CaptureStderr();
    const int code = process_entry(std::vector<std::string>{"-u", "-d", tree.root()}, work.file("torvan"),
                                   engine_hooks());
    const std::string report = testing::internal::GetCapturedStderr();
    returned = true;
    user.join();
    std::filesystem::current_path(previous);
    wd3d::set_display_source({});

    // Asked to end: the code of Ctrl-C, not of a failure.
    EXPECT_EQ(code, 130);
    EXPECT_NE(report.find("main.tsf(5): Stopped: the program was asked to end (Ctrl-C or SIGTERM)"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("SCRIPT STACK"), std::string::npos) << report;
    EXPECT_NE(report.find("main.tsf(7)"), std::string::npos) << report;
    EXPECT_NE(test::DataTree::read_file(work.file("crashlog.txt")).find("Stopped"), std::string::npos);
    EXPECT_FALSE(script::stop_requested()) << "the request ends with the run";
}

// Ctrl-C while a healthy game's script is busy lets the script finish: the
// run ends at the next frame, cleanly, with the code of Ctrl-C.
TEST(EngineHooks, CtrlCEndsAHealthyGameAtTheNextFrame) {
    use_test_card();
    test::TempDir work;
    test::DataTree tree;
    tree.write("Context.XML", "<context><compile scripts='false' xml='false'/></context>");
    tree.write("data/sb_templates/sb_render.xml", console_render_template);
    tree.write("data/settings/layers.xml", "<render_layers/>");
    tree.write("data/settings/scenes.xml", "<scenes/>");
    // Each frame's update is busy for a while.
    tree.write("data/main.tsf",
               "update(t, s) {\n  object n := 0;\n  while (n < 400000) { n := n + 1; }\n}\n");
    const test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    const test::ScopedEnvironment instances{"TORVAN_INSTANCE_DIR", work.path().c_str()};
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path());

    std::atomic<bool> returned{false};
    std::thread user([&] {
        // The frame counter is read unlocked: it only ever goes up, and a
        // late look only waits.
        const bool second_frame = test::wait_until([&] {
            const Application* const app = Application::instance();
            return returned || (app != nullptr && app->frame_counter >= 2);
        });
        if (second_frame && !returned) std::raise(SIGINT);
    });
    testing::internal::CaptureStderr();
    const int code =
        process_entry(std::vector<std::string>{"-u", "-d", tree.root()}, work.file("torvan"), engine_hooks());
    const std::string report = testing::internal::GetCapturedStderr();
    returned = true;
    user.join();
    std::filesystem::current_path(previous);
    wd3d::set_display_source({});

    EXPECT_EQ(code, 130) << report;
    EXPECT_EQ(report.find("Stopped"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(work.file("crashlog.txt")));
}

TEST(EngineHooks, TheSettingsFileOfDashCGoesToItsFolder) {
    use_test_card();
    test::TempDir temp;
    const std::string file = temp.file("renderer.xml");
    const int code = process_entry(std::vector<std::string>{"-c", file}, temp.file("torvan"), engine_hooks());
    wd3d::set_display_source({});
    EXPECT_EQ(code, exit_success);
    const std::string written = test::DataTree::read_file(file);
    EXPECT_NE(written.find("adapter = \"Test card\""), std::string::npos) << written;
    EXPECT_FALSE(VirtualFileSystem::exists()) << "the writer's file system is gone";
    EXPECT_THROW(write_renderer_settings_file(temp.file("missing/renderer.xml")), std::exception);
}

}  // namespace
}  // namespace kvr
