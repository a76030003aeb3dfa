// Movers and constraints through the engine's whole start-up: a walker
// spawned from its type with a physics mover crosses a level's ground and
// swings the level's gate, hinged to the world with a limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "render/d3d9/adapters.h"
#include "render/line_object_3d.h"
#include "render/model/model.h"
#include "render/render_system.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "script/libraries/timer_manager.h"
#include "support/record_bytes.h"
#include "support/scoped_environment.h"
#include "utility/files/Archive.h"

namespace kvr {
namespace {

Model* box(const char* name, const Vector3& half, const Vector3& at = {}) {
    auto* model = new Model;
    model->set_name(script::idstring(name));
    BoundingVolume volume;
    volume.min = {-half.x, -half.y, -half.z};
    volume.max = half;
    volume.radius = half.length();
    volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    model->set_bounding_volume(volume);
    model->set_local_position(at);
    return model;
}

// Every reading is a 30th of a second after the one before: frames are of
// game time, however fast the test runs them.
std::int64_t mover_frame_counts = 0;
std::int64_t mover_frame_clock() { return mover_frame_counts += 33; }

class MoversStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    MoversStartUp() {
        TimerManager::instance().clock.set_source(mover_frame_clock, 1000);
        test::DataTree& tree = folder.tree;
        write_world_scene();
        // The ground's top at z = 0; the gate a panel from y = 0 to 200 at
        // x = 300, hinged at its far edge about the vertical.
        tree.write("data/scenes/yard.torvan",
                   test::scene_file_bytes({box("ground", {2000, 2000, 50}, {0, 0, -50}),
                                           box("gate", {5, 100, 100}, {300, 100, 120}),
                                           box("hinge_post", {1, 1, 1}, {300, 200, 120})}));
        write_level("yard", R"(<level><load_scene file="\data\scenes\yard.torvan">
  <bodies name="props" fixed="true"><s name="ground" collision_type="box"/></bodies>
  <body name="gate"><s name="gate" collision_type="box" mass="20"/></body>
  <constraints>
    <limited_hinge name="gate_hinge" body_a="gate" body_b="@world" pivot="position:hinge_post"
                   axis="vector:0 0 1" min_angle="-60" max_angle="60" friction="0"/>
  </constraints>
</load_scene></level>)");
        auto* root = new Object3D;
        root->set_name(script::idstring("root"));
        Model* figure = box("figure", {30, 30, 90}, {0, 0, 90});
        figure->set_parent(root);
        tree.write("data/scenes/walker.torvan", test::scene_file_bytes({root, figure}));
        tree.write("data/objects/units/walker/walker.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\walker.torvan" orientation_object="root"/>
  <object name="root"/><object name="figure"/>
</dynamic_object>)");
        write_unit_types("walker", R"(<units><unit name="walker" type="actor" radius="100">
  <model file="units\walker\walker.xml"/>
  <mover name="walk" size="60 60 180" mass="70"/>
  <mover name="float" type="hover"/>
</unit></units>)");
    }
    ~MoversStartUp() override { TimerManager::instance().clock = HighResolutionClock(); }
};

TEST_F(MoversStartUp, AWalkerCrossesTheLevelAndSwingsItsHingedGateWithinTheLimit) {
    // The walker heads along +x at 1.5 m/s through the gate's middle. It
    // keeps pushing as it squeezes past: the joint's limit yields a few
    // degrees to that, and the gate swings back inside it.
    folder.tree.write("data/main.tsf", R"(import Application, Math, File, World;
object out, frames, walker, gate, widest;
say(text) { out.print(text, "\n"); }
angle() {
    object at := gate.position();
    return Math.atan2(at.x - 300, 200 - at.y);
}
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    widest := 0;
    World.load("/data/world/yard.xml");
    walker := World.spawn_unit("walker", Math.Vector3(0, 60, 0), Math.RotationYPR(0, 0, 0));
    gate := World.body("gate");
    say("hinge: " + World.has_constraint("gate_hinge") + ", enabled " + World.is_constraint_enabled("gate_hinge"));
}
update(t, s) {
    frames := frames + 1;
    walker.move(Math.Vector3(150 * s, 0, 0));
    if (Math.abs(angle()) > widest) {
        widest := Math.abs(angle());
    }
    if (frames = 150) {
        say("walker: past the gate " + (walker.position().x > 320) + ", on the ground " + (walker.airborn() = 0)
            + " at " + Math.round(walker.position().z)
            + ", standing on level floor " + (walker.mover().standing_normal().z > 0.99));
        say("gate: swung " + (widest > 20) + ", held near its limit " + (widest < 70) + ", back inside it " + (Math.abs(angle()) < 60) + ", still at the hinge "
            + (Math.round(Math.sqrt((gate.position().x - 300) * (gate.position().x - 300)
                                    + (gate.position().y - 200) * (gate.position().y - 200))) = 100));
        Application.quit();
    }
}
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    // The ground's box reaches 1 cm over its model (the kit's convex
    // radius); the "hover" mover of the type made none, and it still loads.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "hinge: true, enabled true\n"
              "walker: past the gate true, on the ground true at 1, standing on level floor true\n"
              "gate: swung true, held near its limit true, back inside it true, still at the hinge true\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

TEST_F(MoversStartUp, DrawShowsAUnitsBoxAndABodysShape) {
    folder.tree.write("data/main.tsf", R"(import Application, Math, World;
object walker, gate;
init() {
    World.load("/data/world/yard.xml");
    walker := World.spawn_unit("walker", Math.Vector3(0, 60, 0), Math.RotationYPR(0, 0, 0));
    gate := World.body("gate");
}
update(t, s) {
    Application.draw(walker, 1, 0, 0);
    Application.draw(gate, 0, 1, 0);
    Application.quit();
}
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    engine.run();
    ASSERT_EQ(engine.script_stack_text(), "");
    // The quitting frame's lines stay until a next frame would clear them.
    const LineObject3D& lines = RenderSystem::instance()->debug_lines(0);
    std::vector<Vector3> red;
    std::vector<Vector3> green;
    for (std::int32_t i = 0; i < lines.batch_count(); ++i) {
        for (const LineVertex& vertex : lines.batch(i)) {
            if (vertex.color == 0xffff0000u) red.push_back(vertex.position);
            if (vertex.color == 0xff00ff00u) green.push_back(vertex.position);
        }
    }
    // The walker's box: its figure, 60 cm wide, about where it stands.
    ASSERT_EQ(red.size(), 24u);
    for (const Vector3& at : red) {
        EXPECT_NEAR(std::abs(at.x), 30.0f, 1.0f);
        EXPECT_NEAR(std::abs(at.y - 60.0f), 30.0f, 1.0f);
    }
    // The gate's box shape, 10 cm thick about x = 300.
    ASSERT_FALSE(green.empty());
    for (const Vector3& at : green) EXPECT_NEAR(at.x, 300.0f, 6.0f);
}

}  // namespace
}  // namespace kvr
