// A level's landscapes and water surfaces, loaded, queried, collided with
// and emptied by their level part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/world/surfaces/level_surfaces.h"
#include "game/world/world.h"
#include "online/stats_block.h"
#include "physics/landscape.h"
#include "physics/physic.h"
#include "render/image_test_support.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/landscape_effects.h"
#include "render/surfaces/landscape_manager.h"
#include "render/surfaces/landscape_patch.h"
#include "render/surfaces/water_surface.h"
#include "scene/culling_manager.h"
#include "scene/model/scene_model_test_support.h"
#include "scene/scene_handlers.h"
#include "script/member_conversion.h"

namespace kvr::test {
namespace {

using script::ArgumentList;
using script::idstring;
using script::ScriptValue;

// Heights rise by one a column from 10 (byte 0), over a floor of 5 (byte 2).
std::uint32_t ramp(int x, int) { return static_cast<std::uint32_t>(10 + x) | 5u << 16 | 0xFF000000u; }
std::uint32_t raised(int x, int) { return static_cast<std::uint32_t>(100 + x) | 5u << 16 | 0xFF000000u; }

// The yard: a landscape of 3200 x 3200 units (100 a pixel) with heights of
// one unit a pixel value, a pond of one wave over a quad, a second surface
// without its default state.
constexpr const char* level_text = R"(<level>
  <load_scene file="\levels\yard\yard.torvan">
    <landscape name="ground" heightmap="ramp" size="3200" max_height="255" patch_resolution="16">
      <static_maps><map file="dent"/></static_maps>
      <effects><crate name="dent" heightmap="dent" colormap="dent"/></effects>
    </landscape>
    <water_surface name="pond" default_state="calm">
      <model name="pond_mesh" material="water"/>
      <state name="calm" time="1"><fade v="1 1 1"/><fade_slope v="0 0 0"/><wave_amplitudes v="3 0 0"/>
        <wave_speeds v="0.25 0 0"/><wave_frequencies v="0 0 0"/>
        <angle_map texture="pond_angles" uv_channel="0"/><flow_map texture="pond_flow" uv_channel="0"/></state>
      <state name="still" time="1"><angle_map texture="pond_angles" uv_channel="0"/>
        <flow_map texture="pond_flow" uv_channel="0"/></state>
    </water_surface>
    <water_surface name="puddle"><state name="calm" time="1"/></water_surface>
  </load_scene>
</level>)";

class LevelSurfacesTest : public ::testing::Test, private StartedUp<StartUpLibrary::game_world_surfaces> {
protected:
    LevelSurfacesTest() {
        system.set_device(&device);
        init_havok_base_system();
        ModelFile scene;
        scene.textured_square("pond_mesh", 100)->set_local_position({500, 0, 50});
        files.data.write("levels/yard/yard.torvan", scene.bytes());
        files.data.write("levels/yard/level.xml", level_text);
        files.data.write("levels/yard/textures/ramp.tga", tga_image(33, 33, ramp));
        files.data.write("levels/yard/textures/pond_angles.tga",
                         tga_image(2, 2, [](int, int) { return 0xFF000000u; }));
        files.data.write("levels/yard/textures/pond_flow.tga",
                         tga_image(2, 2, [](int, int) { return 0xFFFF0000u; }));
        // A dent of -127 a pixel over 3 x 3, no colour.
        files.data.write("levels/yard/textures/dent.tga", tga_image(3, 3, [](int, int) { return 0u; }));
        surfaces.join(*world);
    }
    ~LevelSurfacesTest() override {
        world.reset();
        shutdown_havok_base_system();
    }

    static ScriptValue invoke(const ScriptValue& object, const char* member, ArgumentList arguments = {}) {
        return object.get_member(idstring(member), true).call(arguments);
    }
    ScriptValue call(const char* member, ArgumentList arguments = {}) {
        return invoke(self, member, std::move(arguments));
    }
    // The height where a ray straight down at (x, y) meets a body.
    float ground_at(float x, float y) {
        const ScriptValue hit = call("raycast", {ScriptValue::from_vector3({x, y, 1000.0f}),
                                                 ScriptValue::from_vector3({x, y, -1000.0f}), ScriptValue()});
        auto* table = script::to_native<StatsBlock>(hit);
        if (table == nullptr) return -10000.0f;
        return 1000.0f - table->get_value(2).to_number();
    }
    Landscape& ground() { return *surfaces.landscapes().at(0); }

    XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
    std::unique_ptr<World> world = std::make_unique<World>("\\data\\textures\\world\\");
    ScriptValue self = world->make_value();
    LevelSurfaces surfaces;
};

TEST_F(LevelSurfacesTest, ALevelsLandscapeIsDrawnCollidesAndAnswersWhereItsPixelsAre) {
    world->load("\\levels\\yard\\level.xml");
    ASSERT_EQ(surfaces.landscapes().size(), 1u);
    Landscape& landscape = ground();
    EXPECT_EQ(world->get_object(idstring("ground")), &landscape);
    const auto& members = world->default_group()->visible_members();
    EXPECT_NE(std::find(members.begin(), members.end(), &landscape), members.end());
    ASSERT_EQ(world->bodies().size(), 1u);
    Body& body = *world->bodies()[0];
    ASSERT_NE(body.landscape(), nullptr);
    EXPECT_EQ(script::to_native<Landscape>(body.landscape_value()), &landscape);

    // Map column 12.5, row 20: image column 12.5, height 22.5.
    const Vector3 point = landscape.map_to_world({12.5f, 20.0f});
    EXPECT_FLOAT_EQ(point.z, 22.5f);
    EXPECT_NEAR(ground_at(point.x, point.y), 22.5f, 0.05f);

    // New pixels move the drawing (patches upload again) and the collisions.
    const std::uint32_t version = landscape.patch(0, 0).unique_geometry().version;
    files.data.write("levels/yard/textures/ramp.tga", tga_image(33, 33, raised));
    landscape.manager().reload_dynamic_maps();
    EXPECT_GT(landscape.patch(0, 0).unique_geometry().version, version);
    EXPECT_FLOAT_EQ(landscape.map_to_world({12.5f, 20.0f}).z, 112.5f);
    EXPECT_NEAR(ground_at(point.x, point.y), 112.5f, 0.05f);

    // A crater: the dent lowers the ground by its level, never below the
    // floor the map holds.
    const LandscapeEffectContext deep{{0.0f, 0.0f, 255.0f}};
    ASSERT_TRUE(landscape.apply_effect(idstring("dent"), {landscape.map_to_world({12.0f, 20.0f})}, deep));
    EXPECT_NEAR(ground_at(point.x, point.y), 5.0f, 0.05f);

    // The level-unloaded handlers' objects (decal surfaces) read the
    // landscape: it outlives them.
    std::vector<std::size_t> seen;
    scene_handlers().level_unloaded.push_back(
        [this, &seen] { seen.push_back(surfaces.landscapes().size()); });
    world->clear_objects();
    scene_handlers().level_unloaded.pop_back();
    EXPECT_EQ(seen, std::vector<std::size_t>{1});
    EXPECT_TRUE(surfaces.landscapes().empty());
    EXPECT_TRUE(world->bodies().empty());
    EXPECT_EQ(world->get_object(idstring("ground")), nullptr);
}

TEST_F(LevelSurfacesTest, ALevelsWaterAnswersScriptsAndReturnsToItsDefaultState) {
    world->load("\\levels\\yard\\level.xml");
    WaterSurface* pond = surfaces.water_surface(idstring("pond"));
    ASSERT_NE(pond, nullptr);
    EXPECT_EQ(surfaces.water_surface(idstring("puddle")), nullptr)
        << "no default state: left out, the level goes on";
    EXPECT_EQ(script::to_native<WaterSurface>(
                  call("water_surface", {ScriptValue::from_idstring(idstring("pond"))})),
              pond);
    EXPECT_TRUE(call("water_surface", {ScriptValue::from_idstring(idstring("puddle"))}).is_void());

    // A quarter turn at time 1: the crest, 3 above the pond at 50.
    const ScriptValue water = ScriptValue::from_object(pond);
    water.get_member(idstring("time"), true).assign(ScriptValue::from_number(1.0f));
    world->update(0.01f);
    const ScriptValue at = ScriptValue::from_vector3({520.0f, 10.0f, 0.0f});
    EXPECT_NEAR(invoke(water, "height", {at}).to_number(), 53.0f, 1e-4f);
    EXPECT_TRUE(invoke(water, "in_water", {at}).to_bool());
    EXPECT_FALSE(invoke(water, "in_water", {ScriptValue::from_vector3({0, 0, 0})}).to_bool());

    water.get_member(idstring("state"), true).assign(ScriptValue::from_idstring(idstring("still")));
    EXPECT_EQ(pond->current_state_name(), idstring("still"));
    world->reset();
    EXPECT_EQ(pond->current_state_name(), idstring("calm"));
    world->unload();
    EXPECT_EQ(surfaces.water_surface(idstring("pond")), nullptr);
    // A script that kept the surface is told it is gone.
    try {
        invoke(water, "height", {at});
        ADD_FAILURE() << "a surface of the unloaded level answered";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("destroyed"), std::string::npos) << error.what();
    }
}

// A part that leaves (its subsystem stopping) takes its landscapes, their
// bodies and its water out of the World, which goes on without them.
TEST_F(LevelSurfacesTest, LeavingTakesTheSurfacesOutOfTheWorld) {
    EXPECT_EQ(LevelSurfaces::of(*world), &surfaces);
    world->load("\\levels\\yard\\level.xml");
    WaterSurface* pond = surfaces.water_surface(idstring("pond"));
    const auto& animated = world->animatables();
    ASSERT_NE(std::find(animated.begin(), animated.end(), pond), animated.end());
    surfaces.leave();
    EXPECT_EQ(LevelSurfaces::of(*world), nullptr);
    EXPECT_TRUE(surfaces.landscapes().empty());
    EXPECT_EQ(surfaces.water_surface(idstring("pond")), nullptr);
    EXPECT_TRUE(world->bodies().empty());
    EXPECT_EQ(world->get_object(idstring("ground")), nullptr);
    EXPECT_EQ(std::find(animated.begin(), animated.end(), pond), animated.end());
    EXPECT_TRUE(call("water_surface", {ScriptValue::from_idstring(idstring("pond"))}).is_void());
    world->update(0.01f);
    world->reset();
    world->unload();
}

// A second landscape of a name makes no second landscape: it gives the
// first another body, which goes with it.
TEST_F(LevelSurfacesTest, ASecondLandscapeOfANameAddsABodyToTheFirst) {
    std::string text = level_text;
    text.insert(text.find("<water_surface name=\"pond\""),
                R"(<landscape name="ground" heightmap="ramp" size="1600" max_height="50"/>
    )");
    files.data.write("levels/yard/level.xml", text);
    world->load("\\levels\\yard\\level.xml");
    ASSERT_EQ(surfaces.landscapes().size(), 1u);
    Landscape& landscape = ground();
    EXPECT_EQ(world->get_object(idstring("ground")), &landscape);
    ASSERT_EQ(world->bodies().size(), 2u);
    for (Body* body : world->bodies())
        EXPECT_EQ(script::to_native<Landscape>(body->landscape_value()), &landscape);
    world->clear_objects();
    EXPECT_TRUE(surfaces.landscapes().empty());
    EXPECT_TRUE(world->bodies().empty());
}

// A landscape refused whole is said once, not again for each of its
// attributes as unread.
TEST_F(LevelSurfacesTest, ARefusedLandscapeIsSaidOnce) {
    std::string text = level_text;
    text.insert(
        text.find("<water_surface name=\"pond\""),
        R"(<landscape name="hill" heightmap="nowhere" size="1600" max_height="50"><effects/></landscape>
    )");
    files.data.write("levels/yard/level.xml", text);
    testing::internal::CaptureStderr();
    world->load("\\levels\\yard\\level.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("; landscape hill left out"), std::string::npos) << said;
    EXPECT_EQ(said.find("not read"), std::string::npos) << said;
    EXPECT_EQ(surfaces.landscapes().size(), 1u);
    world->clear_objects();
}

// The first water surface of a name keeps it; a later one of that name
// still moves with the level but is not found by it, and one without a
// name is none of the level's.
TEST_F(LevelSurfacesTest, TheFirstWaterSurfaceOfANameKeepsIt) {
    std::string text = level_text;
    const std::string again = R"(<water_surface name="pond" default_state="still">
      <model name="pond_mesh" material="water"/><state name="still" time="1"/></water_surface>
    <water_surface default_state="still"><state name="still" time="1"/></water_surface>
    )";
    text.insert(text.find("<water_surface name=\"puddle\""), again);
    files.data.write("levels/yard/level.xml", text);
    world->load("\\levels\\yard\\level.xml");
    WaterSurface* pond = surfaces.water_surface(idstring("pond"));
    ASSERT_NE(pond, nullptr);
    EXPECT_EQ(pond->current_state_name(), idstring("calm"));
    EXPECT_EQ(surfaces.water_surface(idstring()), nullptr);
    std::vector<WaterSurface*> moving;
    for (kvr::Animatable* animated : world->animatables())
        if (auto* water = dynamic_cast<WaterSurface*>(animated)) moving.push_back(water);
    ASSERT_EQ(moving.size(), 2u);
    EXPECT_EQ(moving[0], pond);
    EXPECT_EQ(moving[1]->current_state_name(), idstring("still"));
    world->update(0.01f);
    world->unload();
    for (kvr::Animatable* animated : world->animatables())
        EXPECT_EQ(dynamic_cast<WaterSurface*>(animated), nullptr);
}

// A misspelt default state is said where it is written, and the level goes
// on with the surface in its first state.
TEST_F(LevelSurfacesTest, AWaterSurfaceWhoseDefaultStateIsMissingTakesItsFirstAndIsSaid) {
    std::string text = level_text;
    text.replace(text.find("default_state=\"calm\""), 20, "default_state=\"stlil\"");
    files.data.write("levels/yard/level.xml", text);
    testing::internal::CaptureStderr();
    world->load("\\levels\\yard\\level.xml");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("[WaterSurface] \\levels\\yard\\level.xml(7): default_state=\"stlil\" names no state; "
                  "the first, \"calm\", is the default (did you mean still?)\n"),
        std::string::npos)
        << said;
    WaterSurface* pond = surfaces.water_surface(idstring("pond"));
    ASSERT_NE(pond, nullptr);
    EXPECT_EQ(pond->current_state_name(), idstring("calm"));
}

}  // namespace
}  // namespace kvr::test
