// Decals through the engine's whole start-up: the context names the decal
// file, a level's "decal_surfaces" element makes the level's surface, a
// script's "project_decal" answers the hit material's redirect, the world
// steps and draws the decals, and loading the next level takes the surface
// and its decals away, with the level's decal materials by piece. A unit's
// scene model brings its own surfaces: one over its "decal_surfaces" meshes
// (their materials by piece from its own file) and one over each of its
// landscapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "animation/unit_trigger.h"
#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application/start_up/start_up_folder.h"
#include "render/d3d9/adapters.h"
#include "render/surfaces/decals/decal_manager.h"
#include "render/surfaces/surfaces_test_support.h"
#include "scene/model/scene_model_test_support.h"
#include "support/scoped_environment.h"
#include "support/started_up.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;

// A wall of 100 x 100 in the plane y = 0, facing -y, from `low` to
// `low` + 100 in x and z; under a root node when `root` is set.
std::string wall_scene(const char* name = "wall", float low = 0.0f, const char* root = nullptr) {
    test::ModelFile file;
    const float high = low + 100.0f;
    const float vertices[] = {low, 0, low, low, 0, high, high, 0, low, high, 0, high};
    auto* source = file.add(new InterleavedArchiveGP);
    source->set_name(idstring(std::string(name) + "_vertices"));
    source->set_vertices({{StreamFormat::float3, StreamUsage::position}}, 4, vertices);
    auto* list = file.add(new TopologyArchiveIP);
    list->set_name(idstring(std::string(name) + "_indices"));
    list->set_indices(3, {0, 2, 1, 2, 3, 1});
    auto* wall = file.add(new Model);
    wall->set_name(idstring(name));
    IndexedRenderAtom atom;
    atom.geometry = {source};
    atom.indices = list;
    atom.primitive_count = 2;
    atom.vertex_count = 4;
    wall->set_groups({atom}, file.group, {0});
    BoundingVolume box;
    box.min = {low, -5, low};
    box.max = {high, 5, high};
    box.radius = 75;
    box.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    wall->set_bounding_volume(box);
    if (root != nullptr) {
        Object3D* top = file.node(root);
        wall->set_parent(top);
        wall->set_local_position({0, 0, 100});
    }
    return file.bytes();
}

class DecalStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    DecalStartUp() {
        test::DataTree& tree = folder.tree;
        tree.write("Context.XML", R"(<context><compile scripts='false' xml='false' mopps='false'/>
  <decals file="/data/decals.xml"/></context>)");
        tree.write("data/sb_templates/sb_render.xml", R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)");
        tree.write("data/settings/layers.xml", "<render_layers/>");
        tree.write("data/settings/scenes.xml", "<scenes><world/></scenes>");
        tree.write("data/decals.xml", R"(<decals>
  <decal_type name="hole" size="20 20 20" projection="linear" sustain="100"/>
  <decal_type name="crater" size="40 40 40" projection="linear" sustain="100"/>
  <material name="stone"><effect name="bullet" decal_type="hole" redirect="dust"/>
    <effect name="hole" decal_type="hole" redirect="chips"/></material>
  <material name="landscape"><effect name="crater" decal_type="crater" redirect="dirt"/></material>
</decals>)");
        tree.write("data/world/wall.torvan", wall_scene());
        // The wall's one piece, "paint", is stone in this level only.
        tree.write("data/world/wall.xml", R"(<level><load_scene file="/data/world/wall.torvan">
  <decal_material piece="paint" material="stone"/>
  <decal_surfaces><mesh object="wall"/></decal_surfaces>
</load_scene></level>)");
        tree.write("data/world/bare_wall.xml", R"(<level><load_scene file="/data/world/wall.torvan">
  <decal_surfaces><mesh object="wall"/></decal_surfaces>
</load_scene></level>)");
        tree.write("data/world/empty.xml", "<level/>");
        // A target: a panel from -50 to 50 in x and from 50 to 150 in z
        // above a landscape of 800 x 800 whose heights rise from 10 to 18.
        tree.write("data/scenes/target.torvan", wall_scene("panel", -50.0f, "root"));
        tree.write("data/textures/ramp.tga", test::tga_image(9, 9, [](int x, int) {
                       return static_cast<std::uint32_t>(10 + x) | 0xFF000000u;
                   }));
        tree.write("data/objects/units/target/target.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\target.torvan" orientation_object="root"/>
  <object name="root"/><object name="panel"/>
  <body name="panel_body" fixed="true"><shape name="panel" collision_type="box"/></body>
  <decal_surfaces><mesh object="panel"/></decal_surfaces>
  <decal_material piece="paint" material="stone"/>
  <landscape name="field" heightmap="ramp" size="800" max_height="255" patch_resolution="4"/>
</dynamic_object>)");
        tree.write("data/units/u_target.xml", R"(<units><unit name="target" type="prop">
  <model file="units\target\target.xml"/>
</unit></units>)");
    }
};

TEST_F(DecalStartUp, ALevelWallTakesABulletHoleUntilTheNextLevel) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, File, World;
object out;
object view;
object eye;
object frame;
say(text) { out.print(text, "\n"); }
shoot(x) {
    return World.project_decal("bullet", Math.Vector3(x, 0, 50), Math.Vector3(0, 1, 0), Math.Vector3(0, 0, 1),
                               Math.Vector3(0, -1, 0));
}
init() {
    out := File.open("/console/out", "w");
    World.load("/data/world/wall.xml");
    say("wall: [" + shoot(50) + "], beside: [" + shoot(500) + "]");
    view := Application.create_world_viewport(0, 0, 1, 1);
    eye := World.create_camera();
    eye.local_pos := Math.Vector3(50, -300, 50);
    view.camera := eye;
    frame := 0;
}
update(t, s) {
    frame := frame + 1;
    if (frame = 3) {
        World.load("/data/world/bare_wall.xml");
        say("next level: [" + shoot(50) + "]");
        Application.quit();
    }
}
render() { Application.render("World", view); }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "wall: [dust], beside: []\nnext level: []\n");
    EXPECT_EQ(engine.script_stack_text(), "");
    // The context keeps the wall's mesh tree from being cached beside the level.
    for (const auto& entry : std::filesystem::directory_iterator(folder.tree.path("data/world")))
        EXPECT_NE(entry.path().extension(), ".mopp") << entry.path();
}

// A piece's decal material is looked up only when a decal lands on it: one
// that names none is said where it is written, once, though a scene model's
// file is read at every spawn.
TEST_F(DecalStartUp, APieceDecalMaterialThatNamesNoneIsSaidOnceWhereItIsWritten) {
    folder.tree.write("data/world/slip.xml", R"(<level><load_scene file="/data/world/wall.torvan">
  <decal_material piece="paint" material="stnoe"/>
  <decal_surfaces><mesh object="wall"/></decal_surfaces>
</load_scene></level>)");
    folder.tree.write("data/objects/units/slip/slip.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\target.torvan" orientation_object="root"/>
  <object name="root"/><object name="panel"/>
  <decal_surfaces><mesh object="panel"/></decal_surfaces>
  <decal_material piece="paint" material="wodo"/>
</dynamic_object>)");
    folder.tree.write("data/units/u_slip.xml", R"(<units><unit name="slip" type="prop">
  <model file="units\slip\slip.xml"/>
</unit></units>)");
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, World;
init() {
    World.load("/data/world/slip.xml");
    World.spawn_unit("slip", Math.Vector3(0, 0, 0), Math.RotationYPR(0, 0, 0));
    World.spawn_unit("slip", Math.Vector3(500, 0, 0), Math.RotationYPR(0, 0, 0));
    Application.quit();
}
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStderr();
    engine.run();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string level =
        "slip.xml(2): material=\"stnoe\" names no material of the decal file; the piece's decals are those the "
        "effect names (did you mean stone?)\n";
    const std::string model = "slip.xml(5): material=\"wodo\" names no material of the decal file";
    ASSERT_NE(said.find(level), std::string::npos) << said;
    ASSERT_NE(said.find(model), std::string::npos) << said;
    EXPECT_EQ(said.find(model, said.find(model) + 1), std::string::npos) << said;
}

TEST_F(DecalStartUp, AUnitTakesDecalsOnItsMeshesAndLandscapeUntilItGoes) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, File, World;
object out;
object target;
object frame;
say(text) { out.print(text, "\n"); }
at(x, y, z) { return Math.Vector3(x, y, z); }
shoot() { return World.project_decal("hole", at(0, -1, 100), at(0, 1, 0), at(0, 0, 1), at(0, -1, 0)); }
init() {
    out := File.open("/console/out", "w");
    World.load("/data/world/empty.xml");
    target := World.spawn_unit("target", at(0, 0, 0), Math.RotationYPR(0, 0, 0));
    say("surface: " + ((target.decal_surface() = void) = false));
    say("panel: [" + shoot() + "]");
    // Units are found by where their bodies stand: the landscape's body at
    // its north-west corner.
    say("field: [" + World.project_decal("crater", at(-395, 395, 12), at(0, 0, -1), at(1, 0, 0), at(0, 0, 1)) + "]");
    // Picks meet the landscape first, wherever they go.
    say("picked: [" + World.pick_decal_effect("crater", target, at(0, -50, 100), at(0, 50, 100)) + "], by ray: ["
        + World.pick_decal_effect("crater", at(0, -50, 100), at(0, 50, 100)) + "], missed: ["
        + World.pick_decal_effect("crater", at(500, -50, 100), at(500, 50, 100)) + "]");
    World.delete_unit(target);
    frame := 0;
}
update(t, s) {
    frame := frame + 1;
    if (frame = 2) {
        say("gone: [" + shoot() + "]");
        Application.quit();
    }
}
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "surface: true\npanel: [chips]\nfield: [dirt]\npicked: [dirt], by ray: [dirt], missed: "
              "[]\ngone: []\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

// The decal type's unit is made while the units in the sphere are still
// being visited, and making it runs its scripts: one that searches the
// world (here, through a decal of its own) must not take the place of the
// units not yet visited.
TEST_F(DecalStartUp, AUnitMadeAtADecalMaySearchTheWorld) {
    folder.tree.write("data/decals.xml", R"(<decals>
  <decal_type name="hole" size="20 20 20" projection="linear" sustain="100" unit="puff"/>
  <decal_type name="dot" size="20 20 20" projection="linear" sustain="100"/>
  <material name="stone"><effect name="hole" decal_type="hole"/></material>
</decals>)");
    folder.tree.write("data/objects/units/plate/plate.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\target.torvan" orientation_object="root"/>
  <object name="root"/><object name="panel"/>
  <body name="panel_body" fixed="true"><shape name="panel" collision_type="box"/></body>
  <decal_surfaces><mesh object="panel"/></decal_surfaces>
  <decal_material piece="paint" material="stone"/>
</dynamic_object>)");
    folder.tree.write("data/objects/units/puff/puff.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\target.torvan" orientation_object="root"/><object name="root"/>
</dynamic_object>)");
    folder.tree.write("data/units/u_plate.xml", R"(<units><unit name="plate" type="prop">
  <model file="units\plate\plate.xml"/></unit>
  <unit name="puff" type="prop"><model file="units\puff\puff.xml"/>
  <script_class name="nose" class="nosy"/></unit></units>)");
    folder.tree.write("data/unit_ext/factory.tsf", R"tsf(import World, Math;
class Nosy {
    create_extension(extension, unit) {
        World.project_decal("dot", Math.Vector3(0, 1999, 100), Math.Vector3(0, 1, 0), Math.Vector3(0, 0, 1),
                            Math.Vector3(0, -1, 0));
        return this;
    }
    init(node, description) {}
}
create_descriptor(name) { if (name = "nosy") { return Nosy(); } return false; }
)tsf");
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, World;
at(x, y, z) { return Math.Vector3(x, y, z); }
init() {
    World.load("/data/world/empty.xml");
    // Two plates one behind the other at the hit, two more far away.
    World.spawn_unit("plate", at(0, 0, 0), Math.RotationYPR(0, 0, 0));
    World.spawn_unit("plate", at(0, 4, 0), Math.RotationYPR(0, 0, 0));
    World.spawn_unit("plate", at(0, 2000, 0), Math.RotationYPR(0, 0, 0));
    World.spawn_unit("plate", at(0, 2004, 0), Math.RotationYPR(0, 0, 0));
    World.project_decal("hole", at(0, -1, 100), at(0, 1, 0), at(0, 0, 1), at(0, -1, 0));
    Application.quit();
}
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    engine.run();
    EXPECT_EQ(engine.script_stack_text(), "");
    const DecalType* hole = DecalManager::instance().find_type(idstring("hole"));
    ASSERT_NE(hole, nullptr);
    std::set<const Object3D*> marked;
    for (const auto& record : hole->producer->records()) {
        if (!record.triangles.empty()) marked.insert(record.attach);
    }
    EXPECT_EQ(marked.size(), 2u);
}

// The unit a decal makes may destroy the unit whose surface took the decal,
// while that surface is still placing decals.
TEST_F(DecalStartUp, AUnitMadeAtADecalMayDestroyTheMarkedUnit) {
    folder.tree.write("data/decals.xml", R"(<decals>
  <decal_type name="hole" size="20 20 20" projection="linear" sustain="100" unit="puff"/>
  <decal_type name="ring" size="20 20 20" projection="linear" sustain="100"/>
  <material name="stone"><effect name="hole"><r decal_type="hole"/><r decal_type="ring"/></effect></material>
</decals>)");
    folder.tree.write("data/objects/units/plate/plate.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\target.torvan" orientation_object="root"/>
  <object name="root"/><object name="panel"/>
  <body name="panel_body" fixed="true"><shape name="panel" collision_type="box"/></body>
  <decal_surfaces><mesh object="panel"/></decal_surfaces>
  <decal_surfaces><mesh object="panel"/></decal_surfaces>
  <decal_material piece="paint" material="stone"/>
</dynamic_object>)");
    folder.tree.write("data/objects/units/puff/puff.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\target.torvan" orientation_object="root"/><object name="root"/>
</dynamic_object>)");
    folder.tree.write("data/units/u_plate.xml", R"(<units><unit name="plate" type="prop">
  <model file="units\plate\plate.xml"/></unit>
  <unit name="puff" type="prop"><model file="units\puff\puff.xml"/>
  <script_class name="nose" class="rude"/></unit></units>)");
    folder.tree.write("data/unit_ext/factory.tsf", R"tsf(import World, Math;
class Rude {
    create_extension(extension, unit) {
        for (plate in World.find_units_with_body_in_sphere(Math.Vector3(0, 0, 100), 60)) {
            World.delete_unit(plate);
        }
        return this;
    }
    init(node, description) {}
}
create_descriptor(name) { if (name = "rude") { return Rude(); } return false; }
)tsf");
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, World;
at(x, y, z) { return Math.Vector3(x, y, z); }
init() {
    World.load("/data/world/empty.xml");
    World.spawn_unit("plate", at(0, 0, 0), Math.RotationYPR(0, 0, 0));
    World.project_decal("hole", at(0, -1, 100), at(0, 1, 0), at(0, 0, 1), at(0, -1, 0));
    Application.quit();
}
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    engine.run();
    EXPECT_EQ(engine.script_stack_text(), "");
    // The plate's decals went with it.
    for (const char* name : {"hole", "ring"}) {
        const DecalType* type = DecalManager::instance().find_type(idstring(name));
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(type->producer->records().empty()) << name;
    }
}

// An animation key's decal goes through the event table that the decals
// library fills at start-up: projected straight up from the key's point, so
// a floor takes it only from a type that keeps back faces.
class KeyDecalFloor final : public DecalSurfaceBase {
public:
    class Triangles final : public DecalType::TriangleProducer {
    public:
        void produce(const DecalBox&, Collector<decal_producer::Triangle>& collector) override {
            collector.collect({{{-10, -10, 0}, {10, -10, 0}, {-10, 10, 0}}});
        }
    };
    void project(idstring type, const Vector3& position, const Vector3& direction, const Vector3& tangent,
                 const Vector3& normal, DecalSurfaceHit& hit) override {
        for (DecalType* decal_type :
             DecalManager::instance().find_decal_types(type, idstring("mud"), direction, normal)) {
            Triangles triangles;
            hit.offer(idstring("mud"),
                      decal_type->project(nullptr, position, direction, tangent, normal, triangles));
        }
    }
    void pick(idstring, const Vector3&, const Vector3&, DecalSurfaceHit&) override {}
};

class KeyDecals : public ::testing::Test, private test::StartedUp<StartUpLibrary::application> {};

TEST_F(KeyDecals, AKeysDecalLandsOnTheFloorUnderItsPoint) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(R"(<decals>
  <decal_type name="print" size="2 2 2" sustain="100" backface_culling="false"/>
  <decal_type name="culled" size="2 2 2" sustain="100"/>
  <material name="mud"><effect name="step" decal_type="print"/><effect name="stomp" decal_type="culled"/></material>
</decals>)"));
    DecalManager& manager = DecalManager::instance();
    manager.load(document.root);
    manager.set_world_surface(std::make_unique<KeyDecalFloor>());
    const auto records = [&manager](const char* type) {
        return manager.find_type(idstring(type))->producer->records().size();
    };
    const auto& place = animation::trigger_handlers().place_decal;
    ASSERT_TRUE(place);
    place(idstring("step"), {-5, -5, 0.5f}, {0, 0, 1}, {}, ~std::uint64_t{0});
    EXPECT_EQ(records("print"), 1u);
    place(idstring("stomp"), {-5, -5, 0.5f}, {0, 0, 1}, {}, ~std::uint64_t{0});
    EXPECT_EQ(records("culled"), 0u) << "the floor faces along the key's direction";
    manager.unload();
    manager.clear_definitions();
}

}  // namespace
}  // namespace kvr
