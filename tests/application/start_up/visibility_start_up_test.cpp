// Visibility through the engine's whole start-up: a level's models locked
// and unlocked by its script, and a unit's occluder hiding what lies behind
// it once the world was drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "application/application.h"
#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "render/d3d9/adapters.h"
#include "render/model/model.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "support/record_bytes.h"
#include "support/scoped_environment.h"
#include "utility/files/Archive.h"

namespace kvr {
namespace {

Model* box(const char* name, float half_x, float half_y, float half_z, Vector3 at = {}) {
    auto* model = new Model;
    model->set_name(script::idstring(name));
    BoundingVolume volume;
    volume.min = {-half_x, -half_y, -half_z};
    volume.max = {half_x, half_y, half_z};
    volume.radius = std::sqrt(half_x * half_x + half_y * half_y + half_z * half_z);
    volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_local_position(at);
    return model;
}

class VisibilityStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    VisibilityStartUp() {
        test::DataTree& tree = folder.tree;
        write_world_scene();
        // The room: three crates to lock. The block: a unit whose slab
        // occludes.
        tree.write(
            "data/scenes/room.torvan",
            test::scene_file_bytes({box("crate_a", 10, 10, 10, {-50, 0, 0}), box("crate_b", 10, 10, 10),
                                    box("crate_c", 10, 10, 10, {50, 0, 0})}));
        write_level("room", R"(<level><load_scene file="\data\scenes\room.torvan"/></level>)");
        auto* root = new Object3D;
        root->set_name(script::idstring("root"));
        Model* slab = box("slab", 300, 20, 300);
        slab->set_parent(root);
        tree.write("data/scenes/block.torvan", test::scene_file_bytes({root, slab}));
        tree.write("data/objects/units/block/block.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\block.torvan" orientation_object="root"/>
  <object name="root"/><object name="slab"/>
  <occluder name="slab"/>
</dynamic_object>)");
        write_unit_types("block", R"(<units><unit name="block" type="prop" radius="300">
  <model file="units\block\block.xml"/></unit></units>)");
    }
};

TEST_F(VisibilityStartUp, ALevelLocksItsModelsAndAsksWhatTheOccluderHides) {
    // A camera at the origin looks along +y at the block's wall, 1000 away.
    folder.tree.write("data/main.tsf", R"(import Application, Math, Containers, File, World;
object out, view, frames, far;
say(text) { out.print(text, "\n"); }
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    World.load("/data/world/room.xml");
    object crates := Containers.Vector();
    crates.push_back(World.get_object("crate_a"));
    crates.push_back(World.get_object("crate_b"));
    World.lock_models("crates", crates, false, -1, -1);
    say("locked: " + World.get_object("crate_a").visibility + " " + World.get_object("crate_c").visibility);
    World.unlock_models("crates");
    say("unlocked: " + World.get_object("crate_a").visibility);
    World.lock_models("crates", crates, false, -1, -1);
    World.spawn_unit("block", Math.Vector3(0, 1000, 0), Math.RotationYPR(0, 0, 0));
    far := World.spawn_unit("block", Math.Vector3(0, 3000, 0), Math.RotationYPR(0, 0, 0));
    object camera := World.create_camera();
    camera.local_rot := Math.rotation_xyz(Math.Vector3(1, 0, 0), Math.Vector3(0, 0, 1), Math.Vector3(0, -1, 0));
    view := Application.create_world_viewport(0, 0, 1, 1);
    view.camera := camera;
    say("before drawing: " + World.occluded(Math.Vector3(0, 2000, 0), 50));
}
update(t, s) {
    frames := frames + 1;
    if (frames = 3) {
        say("behind the block: " + World.occluded(Math.Vector3(0, 2000, 0), 50) + ", beside it: "
            + World.occluded(Math.Vector3(2000, 2000, 0), 50) + "; the far block: " + far.occluded());
        Application.quit();
    }
}
render() { Application.render("World", view); }
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "locked: false true\nunlocked: true\nbefore drawing: false\nbehind the block: true, beside it: "
              "false; the far block: true\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

}  // namespace
}  // namespace kvr
