// The "Search" library through the engine's whole start-up: a unit's model
// files its listed object in a search map while the unit is in play, and a
// level script asks a navigation graph for routes; "ScriptOpt" gives the
// level script navpoint paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

class SearchStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    SearchStartUp() {
        test::DataTree& tree = folder.tree;
        write_world_scene();
        write_level("empty", "<level/>");
        // A post whose top lists itself in the "posts" map.
        auto* root = new Object3D;
        root->set_name(script::idstring("root"));
        auto* top = new Object3D;
        top->set_name(script::idstring("top"));
        top->set_local_position({0, 0, 100});
        top->set_parent(root);
        tree.write("data/scenes/post.torvan", test::scene_file_bytes({root, top}));
        tree.write("data/objects/units/post/post.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\post.torvan" orientation_object="root"/>
  <object name="root"/><object name="top"/>
  <map name="posts"><object name="top"/><object name="missing"/></map>
</dynamic_object>)");
        write_unit_types("post", R"(<units><unit name="post" type="prop" radius="50">
  <model file="units\post\post.xml"/></unit></units>)");
    }
};

TEST_F(SearchStartUp, UnitsFileTheirObjectsAndScriptsFindRoutes) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, Containers, File, World, Search;
object out;
say(text) { out.print(text, "\n"); }
route(points) {
    object text := "";
    for (p in points) {
        text := text + " (" + Math.round(p.x) + " " + Math.round(p.y) + ")";
    }
    return text;
}
init() {
    out := File.open("/console/out", "w");
    World.load("/data/world/empty.xml");
    object post := World.spawn_unit("post", Math.Vector3(300, 0, 0), Math.RotationYPR(0, 0, 0));
    object found := Search.map("posts").find("sphere", Math.Vector3(300, 0, 0), 200);
    say("posts near: " + found.size() + ", the " + found.get(0).unit().name() + " at height "
        + Math.round(found.get(0).position().z));
    say("posts far: " + Search.map("posts").find("sphere", Math.Vector3(3000, 0, 0), 200).size());

    // A straight road through b and a detour through d; ends of a search
    // need four nodes within reach, so the road goes on past both ends.
    object nav := Search.nav("yard");
    object a := Math.Vector3(0, 0, 0);
    object b := Math.Vector3(500, 0, 0);
    object c := Math.Vector3(1000, 0, 0);
    object d := Math.Vector3(500, 800, 0);
    nav.add_link(a, b);
    nav.add_link(b, c);
    nav.add_link(a, d);
    nav.add_link(d, c);
    nav.add_link(Math.Vector3(-500, 0, 0), a);
    nav.add_link(c, Math.Vector3(1500, 0, 0));
    say("route:" + route(nav.search(a, c)));
    say("round b:" + route(nav.search(a, c, b)));
    say("without d and b: " + nav.search(a, c, b, d).size());
}
update(t, s) { Application.quit(); }
render() { }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "posts near: 1, the post at height 100\nposts far: 0\n"
              "route: (0 0) (0 0) (500 0) (1000 0) (1000 0)\n"
              "round b: (0 0) (0 0) (500 800) (1000 0) (1000 0)\n"
              "without d and b: 0\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

TEST_F(SearchStartUp, LevelScriptsWalkNavpointLoops) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, File, ScriptOpt;
object out;
init() {
    out := File.open("/console/out", "w");
    object path := ScriptOpt.navpoint_vector();
    path.add(void, Math.Vector3(0, 0, 0), "gate");
    path.add(void, Math.Vector3(400, 0, 0), "yard");
    path.add(void, Math.Vector3(400, 300, 0), "shed").set_goal();
    path.close_loop();
    object p := path.get(0);
    object text := "";
    object i := 0;
    while (i < 4) {
        text := text + " " + p.group();
        p := p.next();
        i := i + 1;
    }
    object near := path.closest_segment(Math.Vector3(150, 140, 0));
    out.print(path.size(), text, ", nearest from ", near.group(), ", goal ", path.back().is_goal(), "\n");
}
update(t, s) { Application.quit(); }
render() { }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "3 gate yard shed gate, nearest from shed, goal true\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

}  // namespace
}  // namespace kvr
