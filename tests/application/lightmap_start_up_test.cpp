// The lightmap libraries through the engine's whole start-up: scripts reach
// "RadiosityGenerator" and "LightmapManager", and a level change empties
// the manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application_test_support.h"
#include "start_up_folder.h"
#include "render/d3d9/adapters.h"
#include "support/scoped_environment.h"

namespace kvr {
namespace {

class LightmapStartUp : public ::testing::Test {
protected:
    LightmapStartUp() {
        wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
            displays.push_back({"Test card", "test", {{640, 480, 60}}});
            return true;
        });
        test::DataTree& tree = folder.tree;
        test::write_start_up_basics(tree);
        tree.write("data/settings/scenes.xml", "<scenes><world/></scenes>");
    }
    ~LightmapStartUp() override { wd3d::set_display_source({}); }

    test::DataFolder folder;
    test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window{"Torvan test", 640, 480};
};

TEST_F(LightmapStartUp, ScriptsReachTheGeneratorAndTheManager) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, File, RadiosityGenerator, LightmapManager;
object out;
say(text) { out.print(text, "\n"); }
init() {
    out := File.open("/console/out", "w");
    RadiosityGenerator.set_renderer("hemicube");
    RadiosityGenerator.set_render_resolution(64);
    say("patches: " + RadiosityGenerator.num_patches() + ", last " + RadiosityGenerator.end_patch());
    if (LightmapManager.allocate_lightmaps(false)) {
        say("allocated " + RadiosityGenerator.num_models());
    }
    LightmapManager.save("/maps", 0);
}
update(t, s) { Application.quit(); }
render() { }
)tsf");
    folder.tree.directory("maps");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "patches: 0, last -1\nallocated 0\n");
    EXPECT_EQ(engine.script_stack_text(), "");
    EXPECT_EQ(folder.tree.read("maps/lightmap_positions.xml"), "<lightmaps>\n</lightmaps>\n\r\n");
}

}  // namespace
}  // namespace kvr
