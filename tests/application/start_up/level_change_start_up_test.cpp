// Level changes that scripts ask for while a unit is being made: the unit
// factory holds the scene model and its definition across the unit's
// scripts, so the change waits for the end of the next update.
#include <gtest/gtest.h>

#include <string>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "scene/model/scene_model_test_support.h"

namespace kvr {
namespace {

std::string post_scene() {
    test::ModelFile file;
    file.node("root");
    return file.bytes();
}

class LevelChangeStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    LevelChangeStartUp() {
        test::DataTree& tree = folder.tree;
        write_world_scene();
        write_level("empty", "<level/>");
        write_level("other", "<level/>");
        tree.write("data/scenes/post.torvan", post_scene());
        tree.write("data/objects/units/post/post.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\post.torvan" orientation_object="root"/><object name="root"/>
</dynamic_object>)");
        write_unit_types("post", R"(<units><unit name="post" type="prop">
  <model file="units\post\post.xml"/><script_class name="mover" class="leaver"/></unit></units>)");
        tree.write("data/unit_ext/factory.tsf", R"tsf(import World;
class Leaver {
    create_extension(extension, unit) {
        World.load("/data/world/other.xml");
        return this;
    }
    init(node, description) {}
}
create_descriptor(name) { if (name = "leaver") { return Leaver(); } return false; }
)tsf");
    }
};

// Spawned from the main script's start, outside any update: the load that
// the unit's making asks for comes after the unit is whole, and takes it.
TEST_F(LevelChangeStartUp, ALoadAskedForWhileAUnitIsMadeWaitsForTheUnit) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, File, World;
object out;
object post;
object frame;
say(text) { out.print(text, "\n"); }
units() { return World.unit_manager().get_all_units().size(); }
init() {
    out := File.open("/console/out", "w");
    frame := 0;
    World.load("/data/world/empty.xml");
    post := World.spawn_unit("post", Math.Vector3(0, 0, 0), Math.RotationYPR(0, 0, 0));
    say("spawned: " + (post <> void) + ", units " + units());
}
update(t, s) {
    frame := frame + 1;
    if (frame = 2) {
        say("after: units " + units());
        Application.quit();
    }
}
render() { }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "spawned: true, units 1\nafter: units 0\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

}  // namespace
}  // namespace kvr
