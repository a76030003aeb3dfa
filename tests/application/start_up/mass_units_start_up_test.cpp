// Mass units through the engine's whole start-up: a level script places
// stones of a pooled mass-unit type, walks the world's camera past them
// and sees the stone near the camera become a unit, drawn views of the
// world being the manager's viewers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "render/d3d9/adapters.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "support/record_bytes.h"
#include "support/scoped_environment.h"
#include "utility/files/Archive.h"

namespace kvr {
namespace {

class MassUnitStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    MassUnitStartUp() {
        test::DataTree& tree = folder.tree;
        write_world_scene();
        write_level("empty", "<level/>");
        auto* root = new Object3D;
        root->set_name(script::idstring("root"));
        tree.write("data/scenes/barrel.torvan", test::scene_file_bytes({root}));
        tree.write("data/objects/units/barrel/barrel.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\barrel.torvan" orientation_object="root"/>
  <object name="root"/>
</dynamic_object>)");
        write_unit_types("barrel", R"(<units>
  <unit name="stone" type="prop" radius="50"><model file="units\barrel\barrel.xml"/>
    <mass><spawn in="100" out="300" method="pool"/></mass></unit>
</units>)");
    }
};

TEST_F(MassUnitStartUp, AWalkingCameraBorrowsTheStoneItPasses) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, File, World, MassUnitManager;
object out;
object view;
object eye;
object frame;
say(text) { out.print(text, "\n"); }
init() {
    out := File.open("/console/out", "w");
    World.load("/data/world/empty.xml");
    MassUnitManager.spawn_unit("stone", Math.Vector3(0, 0, 0));
    MassUnitManager.spawn_unit("stone", Math.Vector3(2000, 0, 0));
    say("can spawn: " + MassUnitManager.can_spawn_unit("stone") + ", units " + World.unit_manager().get_all_units().size());
    view := Application.create_world_viewport(0, 0, 1, 1);
    eye := World.create_camera();
    eye.local_pos := Math.Vector3(-1000, 0, 50);
    view.camera := eye;
    frame := 0;
}
update(t, s) {
    frame := frame + 1;
    if (frame = 3) {
        say("far: units " + World.unit_manager().get_all_units().size());
        eye.local_pos := Math.Vector3(20, 0, 50);
    }
    if (frame = 6) {
        say("near: units " + World.unit_manager().get_all_units().size() + ", stones "
            + MassUnitManager.unit_positions("stone").size());
        Application.quit();
    }
}
render() { Application.render("World", view); }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "can spawn: true, units 0\nfar: units 0\nnear: units 1, stones 2\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

}  // namespace
}  // namespace kvr
