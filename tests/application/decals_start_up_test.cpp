// Decals through the engine's whole start-up: the context names the decal
// file, a level's "decal_surfaces" element makes the level's surface, a
// script's "project_decal" answers the hit material's redirect, the world
// steps and draws the decals, and loading the next level takes the surface
// and its decals away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "application_test_support.h"
#include "render/d3d9/adapters.h"
#include "scene/model/scene_model_test_support.h"
#include "support/scoped_environment.h"

namespace kvr {
namespace {

using script::idstring;

// A wall of 100 x 100 in the plane y = 0, facing -y.
std::string wall_scene() {
    test::ModelFile file;
    const float vertices[] = {0, 0, 0, 0, 0, 100, 100, 0, 0, 100, 0, 100};
    auto* source = file.add(new InterleavedArchiveGP);
    source->set_name(idstring("wall_vertices"));
    source->set_vertices({{StreamFormat::float3, StreamUsage::position}}, 4, vertices);
    auto* list = file.add(new TopologyArchiveIP);
    list->set_name(idstring("wall_indices"));
    list->set_indices(3, {0, 2, 1, 2, 3, 1});
    auto* wall = file.add(new Model);
    wall->set_name(idstring("wall"));
    IndexedRenderAtom atom;
    atom.geometry = {source};
    atom.indices = list;
    atom.primitive_count = 2;
    atom.vertex_count = 4;
    wall->set_groups({atom}, file.group, {0});
    BoundingVolume box;
    box.min = {0, 0, 0};
    box.max = {100, 0, 100};
    box.radius = 75;
    box.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
    wall->set_bounding_volume(box);
    return file.bytes();
}

class DecalStartUp : public ::testing::Test {
protected:
    DecalStartUp() {
        wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
            displays.push_back({"Test card", "test", {{640, 480, 60}}});
            return true;
        });
        test::DataTree& tree = folder.tree;
        tree.write("Context.XML", R"(<context><compile scripts='false' xml='false'/>
  <decals file="/data/decals.xml"/></context>)");
        tree.write("data/sb_templates/sb_render.xml", R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)");
        tree.write("data/settings/layers.xml", "<render_layers/>");
        tree.write("data/settings/scenes.xml", "<scenes><world/></scenes>");
        tree.write("data/decals.xml", R"(<decals>
  <decal_type name="hole" size="20 20 20" projection="linear" sustain="100"/>
  <material name="stone"><effect name="bullet" decal_type="hole" redirect="dust"/></material>
</decals>)");
        tree.write("data/world/wall.torvan", wall_scene());
        tree.write("data/world/wall.xml", R"(<level><load_scene file="/data/world/wall.torvan">
  <decal_surfaces><mesh object="wall" material="stone"/></decal_surfaces>
</load_scene></level>)");
        tree.write("data/world/empty.xml", "<level/>");
    }
    ~DecalStartUp() override { wd3d::set_display_source({}); }

    test::DataFolder folder;
    test::ScopedEnvironment driver{"SDL_VIDEODRIVER", "dummy"};
    Win32Window window{"Torvan test", 640, 480};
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
        World.load("/data/world/empty.xml");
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
}

}  // namespace
}  // namespace kvr
