// Physics effects and tops through the engine's whole start-up: the World
// reads the effects folder when it is made, a level script plays an effect
// on a body and stops another by name, and the level grows grass tops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "game/world/world.h"
#include "physics/physic.h"
#include "physics/timed_deactivation_table.h"
#include "render/d3d9/adapters.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "scene/object_database.h"
#include "script/libraries/timer_manager.h"
#include "support/record_bytes.h"
#include "support/scoped_environment.h"
#include "utility/files/Archive.h"

namespace kvr {
namespace {

Model* effect_box(const char* name, const Vector3& half, const Vector3& at) {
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

// "verge": a 200 x 200 square of two triangles at the ground's top, for
// tops to grow on.
std::vector<PersistentObject*> verge_objects() {
    const float vertices[] = {-100, -100, 0, 100, -100, 0, -100, 100, 0, 100, 100, 0};
    auto* source = new InterleavedArchiveGP;
    source->set_name(script::idstring("verge_vertices"));
    source->set_vertices({{StreamFormat::float3, StreamUsage::position}}, 4, vertices);
    auto* list = new TopologyArchiveIP;
    list->set_name(script::idstring("verge_indices"));
    list->set_indices(3, {0, 1, 2, 1, 3, 2});
    Model* model = effect_box("verge", {100, 100, 1}, {600, 0, 0});
    IndexedRenderAtom atom;
    atom.geometry = {source};
    atom.indices = list;
    atom.primitive_count = 2;
    atom.vertex_count = 4;
    model->set_groups({atom}, nullptr, {0});
    return {source, list, model};
}

// A 30th of a second per reading: frames of game time however fast the
// test runs.
std::int64_t physics_effect_frame_counts = 0;
std::int64_t physics_effect_frame_clock() { return physics_effect_frame_counts += 33; }

class PhysicsEffectsStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    PhysicsEffectsStartUp() {
        TimerManager::instance().clock.set_source(physics_effect_frame_clock, 1000);
        test::DataTree& tree = folder.tree;
        write_world_scene();
        std::vector<PersistentObject*> objects = verge_objects();
        objects.push_back(effect_box("ground", {2000, 2000, 50}, {0, 0, -50}));
        objects.push_back(effect_box("crate", {20, 20, 20}, {0, 0, 20}));
        tree.write("data/scenes/yard.torvan", test::scene_file_bytes(objects));
        write_level("yard", R"(<level><load_scene file="\data\scenes\yard.torvan">
  <bodies name="props" fixed="true"><s name="ground" collision_type="box"/></bodies>
  <body name="crate"><s name="crate" collision_type="box" mass="10"/></body>
  <topssurface name="grass" model="verge" num_tops="20">
    <tops><top size="10" direction="1 0 0" amplitude="2"/></tops>
  </topssurface>
</load_scene></level>)");
        tree.write("data/effects/p_yard.xml", R"xml(<effects>
  <push name="lift" velocity="vector(0, 0, 500)" mass="mass"/>
  <force name="hold" force="vector(0, 0, 0)"/>
  <effect name="toss"><body action="lift"/></effect>
  <effect name="forever"><unit action="hold"/></effect>
  <water name="shallows" level="30" density="2000"/>
  <effect name="puddle"><body action="shallows"/></effect>
</effects>)xml");
    }
    ~PhysicsEffectsStartUp() override { TimerManager::instance().clock = HighResolutionClock(); }
};

TEST_F(PhysicsEffectsStartUp, ALevelScriptTossesACrateStopsAnEffectByNameAndFindsItsGrass) {
    folder.tree.write("data/main.tsf", R"(import Application, Math, File, World;
object out, frames, crate, toss, forever, highest;
say(text) { out.print(text, "\n"); }
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    highest := 0;
    World.load("/data/world/yard.xml");
    crate := World.body("crate");
    toss := World.play_physic_effect("toss", crate);
    forever := World.play_physic_effect("forever", Math.Vector3(0, 0, 0));
    say("keys " + toss + " " + forever + ", unknown " + World.play_physic_effect("none", crate));
    say("grass sways at " + World.get_object("grass").speed_scale);
}
update(t, s) {
    frames := frames + 1;
    if (crate.position().z > highest) {
        highest := crate.position().z;
    }
    if (frames = 10) {
        World.stop_physic_effect("forever");
        say("playing: toss " + World.is_playing_physic_effect(toss) + ", forever " + World.is_playing_physic_effect("forever"));
    }
    if (frames = 60) {
        say("tossed above a metre " + (highest > 100) + ", landed again " + (crate.position().z < 30));
        Application.quit();
    }
}
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    // The one-shot push lifts the crate at 5 m/s: about 1.3 m up, then it
    // falls back onto the ground.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "keys 1 2, unknown -1\n"
              "grass sways at 1\n"
              "playing: toss false, forever false\n"
              "tossed above a metre true, landed again true\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

// Water keeps a floating crate awake for a second at a time; once it is
// out of the water and its time is over, it falls asleep on the ground.
TEST_F(PhysicsEffectsStartUp, AFloatedCrateFallsAsleepOnceItsWaterIsGone) {
    folder.tree.write("data/main.tsf", R"(import Application, File, World;
object out, frames, crate;
init() {
    out := File.open("/console/out", "w");
    frames := 0;
    World.load("/data/world/yard.xml");
    crate := World.body("crate");
    World.play_physic_effect("puddle", crate);
}
update(t, s) {
    frames := frames + 1;
    if (frames = 30) {
        out.print("floating " + (crate.position().z > 25), "\n");
        World.stop_physic_effect("puddle");
    }
    if (frames = 240) { Application.quit(); }
}
)");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "floating true\n");
    EXPECT_EQ(engine.script_stack_text(), "");
    ASSERT_NE(World::instance(), nullptr);
    const Body* crate = World::instance()->body(script::idstring("crate"));
    ASSERT_NE(crate, nullptr);
    EXPECT_FALSE(TimedDeactivationTable::instance().contains(*crate));
    EXPECT_FALSE(crate->awake()) << "asleep on the ground";
}

}  // namespace
}  // namespace kvr
