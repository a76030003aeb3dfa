#include "game/world/world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animation/sets/animation_database.h"
#include "game/units/extension.h"
#include "game/units/unit.h"
#include "game/units/unit_manager_fixture.h"
#include "game/world/test_level_part.h"
#include "game/world/world_query.h"
#include "gui/framework/gui_root.h"
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie_definition.h"
#include "gui/framework/movie_library.h"
#include "physics/body_description.h"
#include "physics/constraints.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "render/model/batcher_registry.h"
#include "scene/model/scene_model_test_support.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_handlers.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "script/member_conversion.h"
#include "utility/system/high_resolution_clock.h"
#include "xml/xml_node.h"

namespace kvr::test {
namespace {

using script::idstring;
using script::ScriptValue;

// A level file and its scene: a crate above a fixed ground, two posts that
// the level hides, and a plain node.
constexpr const char* level_text = R"(<level>
  <script_data><difficulty value="2"/><spawn x="1"/></script_data>
  <load_scene file="\levels\yard\yard.torvan">
    <body name="crate"><s name="crate" collision_type="box" mass="10"/></body>
    <bodies name="props" fixed="true">
      <s name="ground" collision_type="box"/>
      <s name="post*" collision_type="box" hidden="true"/>
    </bodies>
    <replace object="marker" with="crate"/>
    <replace object="nowhere" with="crate"/>
    <constraints/>
    <water_surface name="pond"/>
  </load_scene>
  <ignored/>
</level>)";

class WorldTest : public ::testing::Test, private StartedUp<StartUpLibrary::game_world> {
protected:
    WorldTest() {
        system.set_device(&device);
        init_havok_base_system();
    }
    ~WorldTest() override {
        world.reset();
        shutdown_havok_base_system();
    }

    void write_level() {
        ModelFile scene;
        scene.model("crate", {-10, -10, -10}, {10, 10, 10})->set_local_position({0, 0, 200});
        scene.model("ground", {-500, -500, -10}, {500, 500, 10});
        scene.model("post_a", {-5, -5, -50}, {5, 5, 50})->set_local_position({300, 0, 50});
        scene.model("post_b", {-5, -5, -50}, {5, 5, 50})->set_local_position({-300, 0, 50});
        scene.node("marker")->set_local_position({0, 0, 600});
        files.data.write("levels/yard/yard.torvan", scene.bytes());
        files.data.write("levels/yard/level.xml", level_text);
    }

    // The unit types of the unit manager's tests (each a box with one body).
    void make_units() {
        files.files.mount_disk("/", TORVAN_TEST_DATA "/game/units/manager/");
        files.data.write("units/box/box.mdl", box_model_file());
        register_test_extensions(database);
        database.load("\\units");
        world->make_unit_manager(database, {});
    }

    // Frames of 1/30 s (one step each) until the crate is still.
    float settle_crate() {
        Body* crate = world->body(idstring("crate"));
        float z = crate->owner()->world_position().z;
        for (int frame = 0; frame < 300; ++frame) {
            world->update(1.0f / 30.0f + 0.0001f);
            const float next = crate->owner()->world_position().z;
            if (frame > 10 && std::fabs(next - z) < 0.001f) return next;
            z = next;
        }
        return z;
    }

    XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
    UnitDatabase database;
    std::unique_ptr<World> world = std::make_unique<World>("\\data\\textures\\world\\");
};

TEST_F(WorldTest, ALevelLoadsItsScenesScriptDataAndBodiesAndUnloadsToNothing) {
    write_level();
    SceneHandlers& handlers = scene_handlers();
    const SceneHandlers kept = handlers;
    int unloaded = 0;
    handlers.level_unloaded.push_back([&unloaded] { ++unloaded; });

    world->load("\\levels\\yard\\level.xml");
    ASSERT_NE(world->physics_world(), nullptr);
    EXPECT_EQ(world->scene_file(), "\\levels\\yard\\yard.torvan");
    ASSERT_NE(world->get_object(idstring("crate")), nullptr);
    EXPECT_EQ(world->script_data().num_children(), 2);
    EXPECT_EQ(world->script_data().name(), "script_data_root");
    // The crate, the ground and the two posts, each in its group; the world
    // body under "@world".
    EXPECT_EQ(world->bodies().size(), 4u);
    EXPECT_EQ(world->body_groups().at(idstring("crate")).size(), 1u);
    EXPECT_EQ(world->body_groups().at(idstring("props")).size(), 3u);
    EXPECT_EQ(world->bodies_by_name().size(), 5u);
    ASSERT_NE(world->world_body(), nullptr);
    EXPECT_EQ(world->body(idstring("@world")), world->world_body());
    for (Body* body : world->bodies())
        EXPECT_EQ(body->world(), world->physics_world()) << body->name().text();
    // Only the dynamic crate is animated with the scene; the posts are hidden.
    const auto& animated = world->animatables();
    EXPECT_NE(std::find(animated.begin(), animated.end(), world->body(idstring("crate"))), animated.end());
    EXPECT_EQ(std::find(animated.begin(), animated.end(), world->body(idstring("ground"))), animated.end());
    for (const char* name : {"post_a", "post_b"})
        EXPECT_FALSE(kind_cast<RenderableObject3D>(world->get_object(idstring(name)))->visibility()) << name;
    EXPECT_TRUE(kind_cast<RenderableObject3D>(world->get_object(idstring("crate")))->visibility());

    // Reloading leaves nothing of the first load behind, not even the body
    // descriptions, which point at the first load's objects.
    const std::size_t descriptions = world->body_descriptions().size();
    world->load("\\levels\\yard\\level.xml");
    EXPECT_EQ(world->bodies().size(), 4u);
    EXPECT_EQ(world->body_descriptions().size(), descriptions);
    EXPECT_EQ(world->script_data().num_children(), 2);
    EXPECT_EQ(world->loaded_lists().size(), 1u);
    EXPECT_EQ(unloaded, 2);  // the first unload found nothing, the second the first level

    {
        const atombatcher::BatcherRegistry registry("\\no_structs.xml");
        const std::uint32_t batchers = atombatcher::BatcherRegistry::generation();
        // The next level starts with a fresh kit, still silenced.
        rigid_body::MemoryManager* kit_memory = rigid_body::memory_manager();
        kit_memory->add_reference();
        world->unload();
        EXPECT_NE(rigid_body::memory_manager(), kit_memory) << "the kit was not restarted";
        kit_memory->remove_reference();
        EXPECT_NE(dynamic_cast<hkCustomError*>(rigid_body::error_handler()), nullptr);
        EXPECT_NE(dynamic_cast<hkCustomStreambufFactory*>(rigid_body::streambuf_factory()), nullptr);
        EXPECT_NE(atombatcher::BatcherRegistry::generation(), batchers) << "the batchers were not reset";
    }
    EXPECT_EQ(world->physics_world(), nullptr);
    EXPECT_EQ(world->world_body(), nullptr);
    EXPECT_TRUE(world->bodies().empty());
    EXPECT_TRUE(world->body_groups().empty());
    EXPECT_TRUE(world->bodies_by_name().empty());
    EXPECT_TRUE(world->phantoms().empty());
    EXPECT_EQ(world->script_data().num_children(), 0);
    EXPECT_TRUE(world->loaded_lists().empty());
    EXPECT_TRUE(world->animatables().empty());
    EXPECT_EQ(world->get_object(idstring("crate")), nullptr);
    EXPECT_EQ(world->body_descriptions().size(), 0u);
    EXPECT_EQ(unloaded, 3);
    handlers = kept;
}

TEST_F(WorldTest, TheCrateFallsOntoTheGroundAndRests) {
    write_level();
    world->load("\\levels\\yard\\level.xml");
    const float rest = settle_crate();
    // The ground's top is at 10, the crate's half height 10, each shape
    // grown by the collision radius.
    EXPECT_NEAR(rest, 20.0f, 4.0f);
    EXPECT_GT(world->physics_step_count(), 10);
}

TEST_F(WorldTest, LevelBoundsAndThePhysicsExtent) {
    struct Case {
        const char* name;
        const char* level;
        Vector3 minimum, maximum, extent_minimum, extent_maximum;
    };
    ModelFile point;
    point.node("origin");
    files.data.write("levels/point.torvan", point.bytes());
    write_level();
    const Case cases[] = {
        // No scene at all: the empty box, grown from its start value.
        {"script data only",
         "<level><script_data><a/></script_data></level>",
         {1, 1, 1},
         {-1, -1, -1},
         {-999, -999, -999},
         {999, 999, 999}},
        // A node without a valid box counts with its position.
        {"one node",
         R"(<level><load_scene file="\levels\point.torvan"/></level>)",
         {0, 0, 0},
         {0, 0, 0},
         {-1000, -1000, -1000},
         {1000, 1000, 1000}},
        // The boxes of the models and the marker's position.
        {"the yard",
         level_text,
         {-500, -500, -10},
         {500, 500, 600},
         {-1500, -1500, -1010},
         {1500, 1500, 1600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.data.write("levels/case.xml", c.level);
        world->load("\\levels\\case.xml");
        ASSERT_NE(world->physics_world(), nullptr);
        for (const auto& [got, want] : {std::pair{world->level_minimum(), c.minimum},
                                        {world->level_maximum(), c.maximum},
                                        {world->physics_minimum(), c.extent_minimum},
                                        {world->physics_maximum(), c.extent_maximum}}) {
            EXPECT_NEAR(got.x, want.x, 0.01f);
            EXPECT_NEAR(got.y, want.y, 0.01f);
            EXPECT_NEAR(got.z, want.z, 0.01f);
        }
    }
}

TEST_F(WorldTest, ALevelThatCannotBeReadLeavesTheWorldUnloaded) {
    write_level();
    world->load("\\levels\\yard\\level.xml");
    files.data.write("levels/broken.xml", "<level><load_scene");
    for (const char* file : {"\\levels\\missing.xml", "\\levels\\broken.xml"}) {
        world->load(file);
        EXPECT_EQ(world->physics_world(), nullptr) << file;
        EXPECT_TRUE(world->bodies().empty()) << file;
        EXPECT_TRUE(world->loaded_lists().empty()) << file;
    }
}

TEST_F(WorldTest, TheFrameRunsItsStepsInOrderWithTheDeferredCallsAfterEachPhysicsStep) {
    write_level();
    world->load("\\levels\\yard\\level.xml");
    std::vector<std::string> order;
    TestLevelPart part(*world, 0);
    part.on_physics_stepped = [&](float) {
        order.push_back("physics step");
        world->deferred_calls().push(DeferredCall(ScriptValue()));
        order.push_back(world->deferred_calls().empty() ? "?" : "queued");
    };
    part.on_animated = [&] { order.push_back(world->deferred_calls().empty() ? "animated" : "calls left"); };
    part.on_units_updated = [&](float) { order.push_back("units updated"); };
    part.on_gui_updated = [&] { order.push_back("gui updated"); };
    world->update(2.5f / 30.0f);
    EXPECT_EQ(order, (std::vector<std::string>{"physics step", "queued", "physics step", "queued", "animated",
                                               "units updated", "gui updated"}));
    EXPECT_EQ(world->steps_this_frame(), 2);
    EXPECT_FLOAT_EQ(world->last_frame_time(), 2.5f / 30.0f);
}

// Two parts, added against their order: each moment runs the lower order
// first, and a part that left is not called again. Clearing tells the parts
// before the units go and again after the scene's level-unloaded handlers.
TEST_F(WorldTest, LevelPartsRunAtEachMomentInLibraryOrder) {
    write_level();
    make_units();
    std::vector<std::string> order;
    SceneHandlers& handlers = scene_handlers();
    const SceneHandlers kept = handlers;
    handlers.level_unloaded.push_back([&order] { order.emplace_back("unloaded handlers"); });
    auto upper = std::make_unique<TestLevelPart>(*world, 20);
    TestLevelPart lower(*world, 10);
    world->add_part(lower, 30);  // a second add changes nothing
    const std::pair<TestLevelPart*, const char*> parts[] = {{&lower, "lower"}, {upper.get(), "upper"}};
    for (const auto& [part, name] : parts) {
        const std::string who = name;
        part->on_physics_world_made = [&order, who] { order.push_back(who + " physics world"); };
        part->on_physics_stepped = [&order, who](float) { order.push_back(who + " physics step"); };
        part->on_animated = [&order, who] { order.push_back(who + " animated"); };
        part->on_units_updated = [&order, who](float) { order.push_back(who + " units"); };
        part->on_gui_updated = [&order, who] { order.push_back(who + " gui"); };
        part->on_draw = [&order, who](RenderDevice*) { order.push_back(who + " draw"); };
        part->on_draw_over_gui = [&order, who](RenderDevice*) { order.push_back(who + " over gui"); };
        part->on_deleting_units = [&order, who] { order.push_back(who + " deleting units"); };
        part->on_level_reset = [&order, who] { order.push_back(who + " reset"); };
        part->on_level_cleared = [&order, who] { order.push_back(who + " cleared"); };
        part->on_units_cleared = [&order, who] { order.push_back(who + " units cleared"); };
        part->on_level_unloaded = [&order, who] { order.push_back(who + " unloaded"); };
    }
    world->load("\\levels\\yard\\level.xml");
    // The load's own unloading comes before its physics world.
    EXPECT_EQ(order, (std::vector<std::string>{"lower cleared", "upper cleared", "lower deleting units",
                                               "upper deleting units", "unloaded handlers", "lower units cleared",
                                               "upper units cleared", "lower unloaded", "upper unloaded",
                                               "lower physics world", "upper physics world"}));
    order.clear();
    world->update(1.5f / 30.0f);
    world->render(&device);
    world->reset_dynamic_state();
    world->delete_all_units();
    EXPECT_EQ(order, (std::vector<std::string>{
                         "lower physics step", "upper physics step", "lower animated", "upper animated",
                         "lower units", "upper units", "lower gui", "upper gui", "lower draw", "upper draw",
                         "lower over gui", "upper over gui", "lower reset", "upper reset", "lower deleting units",
                         "upper deleting units"}));
    order.clear();
    // Drawn over the GUI only while the World draws.
    world->draw_over_gui(&device);
    EXPECT_TRUE(order.empty());
    upper.reset();
    world->update(1.5f / 30.0f);
    world->unload();
    EXPECT_EQ(order, (std::vector<std::string>{"lower physics step", "lower animated", "lower units", "lower gui",
                                               "lower cleared", "lower deleting units", "unloaded handlers",
                                               "lower units cleared", "lower unloaded"}));
    world->remove_part(lower);  // twice is harmless
    handlers = kept;
}

// The work clock of the budget test, in milliseconds.
std::int64_t world_test_work_ms = 0;

TEST_F(WorldTest, FixedStepsCountTheirTimeStopAtFourAndKeepToTheBudget) {
    write_level();
    world->load("\\levels\\yard\\level.xml");
    const float step = 1.0f / 30.0f;
    struct Frame {
        float time;
        int steps;
        float physics_time;
        float left;
    };
    // One after the other on one world: the remainder carries over only
    // when less than a step is left.
    const Frame frames[] = {
        {0.0f, 0, 0.0f, 0.0f},                // paused
        {step, 0, 0.0f, step},                // exactly one step: not more than one
        {0.001f, 1, step, 0.001f},            // now it is
        {10 * step, 4, 4 * step, 0.0f},       // four at most, the rest dropped
        {1.5f * step, 1, step, 0.5f * step},  // the remainder stays
    };
    std::int32_t count = world->physics_step_count();
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.time);
        world->update(f.time);
        EXPECT_EQ(world->steps_this_frame(), f.steps);
        EXPECT_EQ(world->physics_step_count(), count + f.steps);
        EXPECT_NEAR(world->havok_delta_time(), f.physics_time, 1e-5f);
        EXPECT_NEAR(world->accumulator(), f.left, 1e-5f);
        // What bodies following animated objects read.
        EXPECT_EQ(world->physics_world()->frame_time(), f.time);
        count = world->physics_step_count();
    }
    // A frame time that is not finite (a timer run at a NaN multiplier) or
    // negative (a negative one) counts as a paused frame: carried on, it
    // would stop the level's physics for good, or for as long again.
    for (const float odd :
         {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), -1e30f, -step}) {
        SCOPED_TRACE(odd);
        world->update(odd);
        EXPECT_EQ(world->steps_this_frame(), 0);
        EXPECT_NEAR(world->accumulator(), 0.5f * step, 1e-5f);
        EXPECT_EQ(world->last_frame_time(), 0.0f);
    }
    world->update(0.6f * step);
    EXPECT_EQ(world->steps_this_frame(), 1);
    count = world->physics_step_count();

    // On the work clock, a step slower than the budget (0.2 x 3.5 steps,
    // 23 ms) ends the loop after it, and the time not stepped is dropped;
    // steps that fit it run on.
    TestLevelPart slow(*world, 0);
    for (const std::int64_t step_ms : {25, 7}) {
        SCOPED_TRACE(step_ms);
        world_test_work_ms = 0;
        work_clock().set_source([] { return world_test_work_ms; }, 1000);
        slow.on_physics_stepped = [step_ms](float) { world_test_work_ms += step_ms; };
        world->update(3.5f * step);
        EXPECT_EQ(world->steps_this_frame(), step_ms == 25 ? 1 : 3);
        EXPECT_NEAR(world->accumulator(), step_ms == 25 ? 0.0f : 0.5f * step, 1e-5f);
        count = world->physics_step_count();
    }
    work_clock().set_source([]() -> std::int64_t { return 0; }, 1);
    // Without a level the loop does not run and keeps its numbers.
    world->unload();
    world->update(0.1f);
    EXPECT_EQ(world->steps_this_frame(), 0);
    EXPECT_EQ(world->physics_step_count(), count);
}

// The time left of the last level's steps belongs to its physics world: a
// level loaded afresh steps as a first load does.
TEST_F(WorldTest, ALoadedLevelStartsWithNoStepLeftOfTheLastOne) {
    write_level();
    world->load("\\levels\\yard\\level.xml");
    world->update(1.5f / 30.0f);
    ASSERT_GT(world->accumulator(), 0.0f);
    world->load("\\levels\\yard\\level.xml");
    EXPECT_EQ(world->accumulator(), 0.0f);
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

// Units out of the last drawn view count frames to their next full
// animation update; the view test takes the unit's own distances (500, 500
// and 10000 by default).
TEST_F(WorldTest, UnitsOutOfTheRecordedViewAreThrottledByTheirFrameUpdate) {
    make_units();
    animation::AnimationDatabase::instance().read_definition_file("\\anims\\box_anims.xml");
    // A camera at the origin looking along +x: near x >= 10, sides
    // |y| <= 1000 and |z| <= 1000, far x <= 20000 (inward normals).
    ViewState camera;
    camera.planes = {{{{10, 0, 0}, {1, 0, 0}},
                      {{0, -1000, 0}, {0, 1, 0}},
                      {{0, 1000, 0}, {0, -1, 0}},
                      {{0, 0, -1000}, {0, 0, 1}},
                      {{0, 0, 1000}, {0, 0, -1}},
                      {{20000, 0, 0}, {-1, 0, 0}}}};
    record_world_view(camera);
    struct Case {
        const char* name;
        Vector3 position;
        bool in_view;
    };
    const Case cases[] = {
        {"ahead", {3000, 0, 0}, true},
        {"behind, within the margin of the near plane", {-300, 0, 0}, true},
        {"behind, beyond the margin and the near radius", {-1000, 0, 0}, false},
        {"within the margin of a side", {3000, 1400, 0}, true},
        {"beyond the margin of a side", {3000, 1600, 0}, false},
        {"beyond the far limit", {12000, 0, 0}, false},
    };
    UnitManager& units = *world->unit_manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit* dancer = units.spawn_unit(idstring("dancer"), c.position, GQuat{}, {});
        ASSERT_NE(dancer, nullptr);
        ASSERT_NE(dancer->scene_model()->animator(), nullptr);
        world->update(1.0f / 30.0f);
        // Out of view the counter moved off 0 (the full update waits).
        EXPECT_EQ(dancer->lod_counter_, c.in_view ? 0 : 1);
        world->remove_unit(dancer);
    }
    record_world_view(ViewState{});
}

// A unit's bodies by position: its own and its linked units', nearest
// first, whether or not they are in a physics world.
TEST_F(WorldTest, AUnitsBodiesInASphereTakeItsLinkedUnits) {
    make_units();
    UnitManager& units = *world->unit_manager();
    Unit* parent = units.spawn_unit(idstring("soldier"), {0, 0, 0}, GQuat{}, {});
    Unit* child = units.spawn_unit(idstring("soldier"), {0, 0, 50}, GQuat{}, {});
    Unit* grandchild = units.spawn_unit(idstring("soldier"), {0, 0, -30}, GQuat{}, {});
    Unit* stranger = units.spawn_unit(idstring("soldier"), {0, 0, 10}, GQuat{}, {});
    ASSERT_TRUE(parent && child && grandchild && stranger);
    const auto link = [](Unit* above, Unit* below) {
        below->link_parent_ = above;
        above->linked_units_.push_back(below);
    };
    link(parent, child);
    link(child, grandchild);
    const auto body_of = [](Unit* unit) { return unit->scene_model()->bodies().at(0).get(); };
    script::ArgumentList arguments{ScriptValue::from_vector3({0, 0, 0}), ScriptValue::from_number(60)};
    const ScriptValue found =
        ScriptValue::from_object(parent).get_member(idstring("find_bodies_in_sphere"), true).call(arguments);
    auto* vector = script::to_native<script::ScriptVector>(found);
    ASSERT_NE(vector, nullptr);
    std::vector<const Body*> bodies;
    for (int i = 0; i < vector->size(); ++i) bodies.push_back(script::to_native<Body>(vector->get(i)));
    EXPECT_EQ(bodies, (std::vector<const Body*>{body_of(parent), body_of(grandchild), body_of(child)}));
    for (Unit* unit : {parent, child}) unit->linked_units_.clear();
    for (Unit* unit : {child, grandchild}) unit->link_parent_ = nullptr;
}

// A slot number past the 64 slots is in no mask, not in the slot whose
// bit its low bits would name.
TEST_F(WorldTest, AUnitOutsideTheSlotsIsInNoMask) {
    make_units();
    Unit* stray = world->unit_manager()->spawn_unit(idstring("stray"), {}, GQuat{}, {});
    ASSERT_NE(stray, nullptr);
    ASSERT_EQ(stray->slot(), 70);
    const ScriptValue in_slot = ScriptValue::from_object(stray).get_member(idstring("in_slot"), true);
    for (script::ArgumentList slots : {script::ArgumentList{}, {ScriptValue::from_number(6)}}) {
        EXPECT_FALSE(in_slot.call(slots).to_bool());
    }
}

// A unit extension whose update asks for the level again, as a script may.
class LevelChangingExtension final : public UnitExtension {
public:
    LevelChangingExtension(Unit* unit, ScriptValue scene) : UnitExtension(unit, nullptr), scene_(std::move(scene)) {}
    void update() override {
        script::ArgumentList file{ScriptValue::from_string("\\levels\\yard\\level.xml")};
        scene_.get_member(idstring("load"), true).call(file);
    }

private:
    ScriptValue scene_;
};

// A script called from inside the frame (here calls deferred to the
// physics steps) asks for a level change: it waits for the frame's end,
// while nothing of the frame holds the level any more.
TEST_F(WorldTest, ALevelChangeAskedDuringTheFrameWaitsForItsEnd) {
    write_level();
    make_units();
    world->load("\\levels\\yard\\level.xml");
    const ScriptValue scene = ScriptValue::from_object(world.get());
    world->unit_manager()->spawn_unit(idstring("soldier"), {0, 0, 300}, GQuat{}, {});
    world->deferred_calls().push(
        DeferredCall(scene, idstring("load"), {ScriptValue::from_string("\\levels\\yard\\level.xml")}));
    // A long frame: several physics steps, and time enough for them all
    // (a step that runs long ends the frame's steps), so a step follows
    // the one whose call asked.
    world->update(2.0f);
    EXPECT_GT(world->steps_this_frame(), 1);
    EXPECT_NE(world->get_object(idstring("marker")), nullptr);
    ASSERT_NE(world->physics_world(), nullptr);
    EXPECT_EQ(world->unit_manager()->units().size(), 1u) << "the level's own crate alone";

    // From a unit's own update, inside the units' walk.
    Unit* asking = world->unit_manager()->spawn_unit(idstring("soldier"), {0, 0, 300}, GQuat{}, {});
    ASSERT_NE(asking, nullptr);
    asking->attach_extension(new LevelChangingExtension(asking, scene), 0);
    asking->refresh_extension_update_flag();
    world->update(1.5f / 30.0f);
    EXPECT_NE(world->get_object(idstring("marker")), nullptr);
    EXPECT_EQ(world->unit_manager()->units().size(), 1u);

    world->deferred_calls().push(DeferredCall(scene, idstring("unload"), {}));
    world->update(1.5f / 30.0f);
    EXPECT_EQ(world->get_object(idstring("marker")), nullptr);
    EXPECT_EQ(world->physics_world(), nullptr);
    // Outside the frame a script's change happens at once.
    script::ArgumentList file{ScriptValue::from_string("\\levels\\yard\\level.xml")};
    scene.get_member(idstring("load"), true).call(file);
    EXPECT_NE(world->get_object(idstring("marker")), nullptr);
}

// A GUI movie of the level advances as the world draws it, and its
// trigger asks for the level again: the drawing ends over the old level's
// workspaces, then the change comes.
TEST_F(WorldTest, ALevelChangeAskedWhileTheWorldDrawsWaitsForItsEnd) {
    struct Program final : gui::TriggerProgram {
        explicit Program(std::function<void()>& call_) : call(call_) {}
        void run() override { call(); }
        std::function<void()>& call;
    };
    std::function<void()> change;
    Timer clock;
    // Whatever the test leaves, its movies go before what they call.
    struct Compiler {
        Compiler(World& world_, std::function<void()>& run) : world(world_) {
            gui::MovieResources::script_compiler() = [&run](const std::string&) {
                return std::make_unique<Program>(run);
            };
        }
        ~Compiler() {
            if (SceneGui* screens = world.gui()) screens->clear_workspaces();
            gui::MovieResources::script_compiler() = nullptr;
            MovieLibrary::instance().clear_movies();
        }
        World& world;
    } compiler(*world, change);
    write_level();
    world->load("\\levels\\yard\\level.xml");
    auto* screens = dynamic_cast<gui::Gui*>(world->gui());
    ASSERT_NE(screens, nullptr);
    files.data.write("ui/level.xml", R"(<gui><movie name="m"><trigger name="again" type="script">again</trigger>
        <frame><place object="again"/></frame><frame><trigger_slot object="again" slot="trigger"/></frame></movie></gui>)");
    MovieLibrary::instance().load_path("ui/level.xml");
    gui::Workspace* workspace = screens->create_screen_workspace(0.0f, 0.0f, 1.0f, 1.0f);
    workspace->set_timer(&clock);
    workspace->play(idstring("m"));
    const ScriptValue scene = ScriptValue::from_object(world.get());
    int asked = 0;
    change = [&] {
        ++asked;
        script::ArgumentList file{ScriptValue::from_string("\\levels\\yard\\level.xml")};
        scene.get_member(idstring("load"), true).call(file);
    };
    clock.advance(1.0f / 30.0f);
    world->update(1.0f / 30.0f);  // starts the movie
    world->render(&device);       // runs its second frame
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(screens->workspaces().empty()) << "the old level's workspaces went with it";
    EXPECT_NE(world->get_object(idstring("marker")), nullptr);
    ASSERT_NE(world->physics_world(), nullptr);
    world->update(1.0f / 30.0f);
    world->render(&device);
}

TEST_F(WorldTest, UnitsUpdateAroundThePhysicsStepsAndGoWithTheLevel) {
    write_level();
    make_units();
    world->load("\\levels\\yard\\level.xml");
    UnitManager& units = *world->unit_manager();
    // The level's replacement: a crate where the marker stands, which stays.
    ASSERT_EQ(units.units().size(), 1u);
    const Vector3 at = units.units()[0]->local_position();
    EXPECT_NEAR(at.z, 600.0f, 0.01f);
    EXPECT_NE(world->get_object(idstring("marker")), nullptr);

    // A linked unit updates after physics, its parent before.
    std::vector<std::string> order;
    Unit* parent = units.spawn_unit(idstring("soldier"), {0, 0, 300}, GQuat{}, {});
    Unit* child = units.spawn_unit(idstring("soldier"), {0, 0, 400}, GQuat{}, {});
    ASSERT_NE(child, nullptr);
    for (const auto& [unit, name] : {std::pair{parent, "parent"}, {child, "child"}}) {
        unit->attach_extension(new LogExtension(unit, order, name), 0);
        unit->refresh_extension_update_flag();
    }
    child->link_parent_ = parent;
    parent->linked_units_.push_back(child);
    units.order_updating_units(child);
    TestLevelPart part(*world, 0);
    part.on_physics_stepped = [&](float) { order.push_back("physics step"); };
    part.on_animated = [&] { order.push_back("animated"); };
    part.on_units_updated = [&](float) { order.push_back("units updated"); };
    world->update(1.5f / 30.0f);
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "physics step", "animated", "child", "units updated"}));
    parent->linked_units_.clear();
    child->link_parent_ = nullptr;

    // A unit with a body past the physics extent (up to 1600) is switched off.
    Unit* lost = units.spawn_unit(idstring("crate"), {0, 0, 1700}, GQuat{}, {});
    ASSERT_NE(lost, nullptr);
    world->update(0.0f);
    EXPECT_FALSE(lost->enabled());
    EXPECT_TRUE(parent->enabled());

    // A single deletion goes through the manager; the unload takes the rest.
    world->remove_unit(child);
    EXPECT_EQ(units.units().size(), 3u);
    world->unload();
    EXPECT_TRUE(units.units().empty());
    EXPECT_EQ(world->unit_manager(), &units);
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

// A door hinged to the world at the marker, a ragdoll "arm" on the crate
// and two constraints of one name.
constexpr const char* hinged_level_text = R"(<level><load_scene file="\levels\yard\yard.torvan">
    <body name="crate"><s name="crate" collision_type="box" mass="10"/></body>
    <bodies name="props" fixed="true"><s name="ground" collision_type="box"/></bodies>
    <constraints>
      <limited_hinge name="door" body_a="crate" body_b="@world" pivot="position:marker" min_angle="-10" max_angle="10"/>
      <hinge name="twin" body_a="crate"/>
      <hinge name="twin" body_a="crate" body_b="nobody" enable="false"/>
      <hinge name="lost" body_a="nobody"/>
    </constraints>
  </load_scene></level>)";

TEST_F(WorldTest, ALevelsConstraintsAreKnownByNameUntilTheLevelGoes) {
    write_level();
    files.data.write("levels/yard/hinged.xml", hinged_level_text);
    world->load("\\levels\\yard\\hinged.xml");
    ConstraintManager* manager = world->constraint_manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->used_count(), 3);  // "lost" joins the world body to itself
    ScriptValue self = world->make_value();
    auto call = [&](const char* member, script::ArgumentList arguments) {
        return self.get_member(idstring(member), true).call(arguments);
    };
    const ScriptValue door = ScriptValue::from_string("door");
    const ScriptValue twin = ScriptValue::from_string("twin");
    EXPECT_TRUE(call("has_constraint", {door}).to_bool());
    EXPECT_TRUE(call("is_constraint_enabled", {door}).to_bool());
    EXPECT_FALSE(call("has_constraint", {ScriptValue::from_string("lost")}).to_bool());
    // The later "twin" is the one the name reaches.
    EXPECT_FALSE(call("is_constraint_enabled", {twin}).to_bool());
    call("enable_constraint", {twin});
    EXPECT_TRUE(call("is_constraint_enabled", {twin}).to_bool());
    call("disable_constraint", {door});
    EXPECT_FALSE(manager->is_in_world(world->constraint_index(idstring("door"))));
    call("release_constraint", {door});
    EXPECT_FALSE(call("has_constraint", {door}).to_bool());
    EXPECT_EQ(manager->used_count(), 2);

    // The crate falls; the hinge at the marker (600 above it) holds it up.
    call("enable_constraint", {door});  // released: nothing
    world->load("\\levels\\yard\\hinged.xml");
    for (int frame = 0; frame < 30; ++frame) world->update(1.0f / 30.0f + 0.0001f);
    EXPECT_NEAR(world->body(idstring("crate"))->position().z, 200.0f, 5.0f);

    world->unload();
    EXPECT_EQ(world->constraint_manager(), nullptr);
    EXPECT_FALSE(call("has_constraint", {door}).to_bool());
    call("enable_constraint", {door});
}

}  // namespace
}  // namespace kvr::test
