// Saved games through the engine's whole start-up: a level script saves a
// barrel with its own data and an info text, moves the barrel, asks for the
// save to be loaded, and sees the barrel back where it was in the next frame,
// its "load" function handed the data with the re-created barrel in it.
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

class SaveStartUp : public ::testing::Test, protected test::StartUpFolder {
protected:
    SaveStartUp() {
        test::DataTree& tree = folder.tree;
        write_world_scene();
        write_level("empty", "<level/>");
        tree.write("data/saves/readme.txt", "");
        auto* root = new Object3D;
        root->set_name(script::idstring("root"));
        tree.write("data/scenes/barrel.torvan", test::scene_file_bytes({root}));
        tree.write("data/objects/units/barrel/barrel.xml", R"(<dynamic_object>
  <torvan file="\data\scenes\barrel.torvan" orientation_object="root"/>
  <object name="root"/>
</dynamic_object>)");
        write_unit_types("barrel", R"(<units>
  <unit name="barrel" type="prop" radius="50"><model file="units\barrel\barrel.xml"/><network sync="spawn"/></unit>
  <unit name="stone" type="prop" radius="50"><model file="units\barrel\barrel.xml"/></unit>
  <unit name="boulder" type="prop" radius="50"><model file="units\barrel\barrel.xml"/><network sync="spawn"/>
    <mass><spawn in="100" out="300"/></mass></unit>
</units>)");
    }
};

TEST_F(SaveStartUp, ALevelSavesMovesAndLoadsItsBarrelBack) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, Containers, File, World, Save;
object out;
object barrel;
object stone;
say(text) { out.print(text, "\n"); }
save(data) {
    data.save("note", "kept");
    data.save("barrel", barrel);
    data.save("stone", stone);
}
load(data) {
    say("load: " + data.load("note") + ", barrel at " + Math.round(data.load("barrel").position().x)
        + ", same barrel " + (data.load("barrel") = barrel) + ", same stone " + (data.load("stone") = stone));
}
init() {
    out := File.open("/console/out", "w");
    World.load("/data/world/empty.xml");
    barrel := World.spawn_unit("barrel", Math.Vector3(300, 0, 0), Math.RotationYPR(0, 0, 0));
    stone := World.spawn_unit("stone", Math.Vector3(0, 500, 0), Math.RotationYPR(0, 0, 0));
    say("saved: " + Save.save("/data/saves/yard.sav", "the yard"));
    say("info: " + Save.load_info("/data/saves/yard.sav"));
    say("data: " + Save.load_script_data("/data/saves/yard.sav").load("note"));
    barrel.set_position(Math.Vector3(900, 0, 0));
    Save.load("/data/saves/yard.sav");
}
update(t, s) { Application.quit(); }
render() { }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "saved: true\ninfo: the yard\ndata: kept\n"
              "load: kept, barrel at 300, same barrel false, same stone true\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

// Mass units go back to the mass-unit manager: a load deletes every one of
// a saved type and places the saved ones through the manager again.
TEST_F(SaveStartUp, MassUnitsComeBackThroughTheirManager) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, File, World, Save, MassUnitManager;
object out;
object frame;
say(text) { out.print(text, "\n"); }
stones() {
    object places := MassUnitManager.unit_positions("boulder");
    object text := "" + places.size() + " boulders";
    for (place in places) { text := text + " at " + Math.round(place.x); }
    return text + ", units " + World.unit_manager().get_all_units().size();
}
init() {
    out := File.open("/console/out", "w");
    frame := 0;
    World.load("/data/world/empty.xml");
    MassUnitManager.spawn_unit("boulder", Math.Vector3(300, 0, 0));
    say("saved: " + Save.save("/data/saves/field.sav") + ", " + stones());
    MassUnitManager.spawn_unit("boulder", Math.Vector3(900, 0, 0));
    say("before: " + stones());
    Save.load("/data/saves/field.sav");
}
update(t, s) {
    frame := frame + 1;
    if (frame = 2) {
        say("after: " + stones());
        Application.quit();
    }
}
render() { }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    engine.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "saved: true, 1 boulders at 300, units 1\n"
              "before: 2 boulders at 300 at 900, units 2\n"
              "after: 1 boulders at 300, units 1\n");
    EXPECT_EQ(engine.script_stack_text(), "");
}

// A save that would drop what it was given, or write what its load refuses,
// answers false and says why, and the last save stays: a vector that holds
// itself, a deleted unit in the script data, a unit beyond the farthest
// position a save holds. Each is refused before the file is written.
TEST_F(SaveStartUp, ASaveThatWouldDropWhatItWasGivenAnswersFalse) {
    folder.tree.write("data/main.tsf", R"tsf(import Application, Math, Containers, File, World, Save;
object out;
object kept;
say(text) { out.print(text, "\n"); }
save(data) {
    data.save("kept", kept);
}
attempt(what) {
    object answer := "error";
    answer := Save.save("/data/saves/yard.sav", what);
    say(what + ": " + answer + ", info " + Save.load_info("/data/saves/yard.sav"));
}
init() {
    out := File.open("/console/out", "w");
    World.load("/data/world/empty.xml");
    kept := 1;
    attempt("good");
    kept := Containers.Vector(1);
    kept.push_back(kept);
    attempt("itself");
    object gone := World.spawn_unit("stone", Math.Vector3(0, 0, 0), Math.RotationYPR(0, 0, 0));
    kept := Containers.Vector(gone);
    World.delete_unit(gone);
    attempt("deleted");
    kept := 2;
    World.spawn_unit("barrel", Math.Vector3(20000000, 0, 0), Math.RotationYPR(0, 0, 0));
    attempt("far");
}
update(t, s) { Application.quit(); }
render() { }
)tsf");
    EngineApplication engine(window);
    ASSERT_TRUE(engine.init());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    engine.run();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "good: true, info good\nitself: false, info good\ndeleted: false, info good\nfar: false, info "
              "good\n");
    EXPECT_EQ(engine.script_stack_text(), "");
    EXPECT_NE(
        said.find("[Save] data\\main.tsf(6): The value saved under \"kept\" is a vector that holds itself, "
                  "which a save cannot keep; it is left out, and the save answers false"),
        std::string::npos)
        << said;
    EXPECT_NE(
        said.find("[Save] data\\main.tsf(10): The game is not saved to \"/data/saves/yard.sav\": the world's "
                  "script data left out the value under \"kept\" a deleted object"),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("the unit \"barrel\" stands at 20000000, 0, 0, beyond the 10000000 of the origin "
                        "that a save holds"),
              std::string::npos)
        << said;
}

}  // namespace
}  // namespace kvr
