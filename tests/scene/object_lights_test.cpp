#include "scene/object_lights.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/texture.h"
#include "scene/culling_test_support.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/scene_manager.h"
#include "script/library_helper.h"

namespace kvr::test {
namespace {

using culling_manager::CullingManager;
using culling_manager::Group;
using culling_manager::ObjectLights;
using Kind = culling_manager::DrawableKinds::Kind;

// A lit, enabled light of the kind at the position; clipped omni lights
// face +z (their z axis), so they light what lies above them.
std::unique_ptr<Light> lamp(std::int32_t kind, Vector3 at, float range = 100.0f, float brightness = 1.0f) {
    auto light = std::make_unique<Light>();
    light->set_kind(kind);
    light->set_color({brightness, 0.0f, 0.0f});
    light->set_far_range(range);
    light->set_local_position(at);
    light->apply_animation();
    return light;
}

class NoTexture : public Texture {};

TEST(ObjectLights, AClippedOmniLightLightsWhatLiesAboveItsPlaneWithinItsRange) {
    struct Case {
        const char* name;
        Vector3 light_at;
        bool lit;
    };
    // The object: a sphere of radius 10 at the origin; far range 100.
    const std::vector<Case> cases = {
        {"below the object", {0, 0, -50}, true},
        {"above the object (its plane faces away)", {0, 0, 50}, false},
        {"level with the object counts", {50, 0, 0}, true},
        {"inside far^2 + r^2", {0, 0, -100.4f}, true},
        {"beyond far^2 + r^2", {0, 0, -100.6f}, false},
    };
    Crate object("object", {0, 0, 0}, 5, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectLights list(&object);
        auto light = lamp(Light::clipped_omni, c.light_at);
        list.consider(*light);
        list.sort_and_distribute();
        EXPECT_EQ(list.light_count(false), c.lit ? 1 : 0);
    }
    // Other kinds are no clipped omni lights.
    ObjectLights list(&object);
    list.consider(*lamp(Light::omni, {0, 0, -50}));
    EXPECT_TRUE(list.candidates().empty());
}

TEST(ObjectLights, TheBestEightAndTheBestTwoProjectedAreKept) {
    Crate object("object", {0, 0, 0}, 5, 10);
    ObjectLights list(&object);
    std::vector<std::unique_ptr<Light>> lights;
    NoTexture projection;
    // Brighter lights score higher; lights 10-12 project a texture.
    for (int i = 0; i < 13; ++i) {
        lights.push_back(lamp(Light::clipped_omni, {0, 0, -10}, 100, 0.07f * static_cast<float>(i + 1)));
        if (i >= 10) lights.back()->set_projection_texture(&projection);
        list.consider(*lights.back());
    }
    list.sort_and_distribute();
    ASSERT_EQ(list.light_count(false), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list.chosen(static_cast<std::size_t>(i), false), lights[9 - i].get()) << i;
    ASSERT_EQ(list.light_count(true), 2);
    EXPECT_EQ(list.chosen(0, true), lights[12].get());
    EXPECT_EQ(list.chosen(1, true), lights[11].get());
    EXPECT_EQ(list.chosen(2, true), nullptr);
    // What shaders read is the light's description at choice time.
    ASSERT_NE(list.light(0, false), nullptr);
    EXPECT_FLOAT_EQ(list.light(0, false)->color.r, 0.7f);
    EXPECT_EQ(list.light(8, false), nullptr);
}

TEST(ObjectLights, AmbientCubesTakeTheFirstSlotTheyBeatAndBlendByDistance) {
    Crate object("object", {0, 0, 0});
    ObjectLights list(&object);
    auto near = lamp(Light::ambient_cube, {30, 0, 0});
    auto nearer = lamp(Light::ambient_cube, {20, 0, 0});
    auto far = lamp(Light::ambient_cube, {40, 0, 0});
    auto farthest = lamp(Light::ambient_cube, {50, 0, 0});
    for (Light* cube : {near.get(), nearer.get(), far.get(), farthest.get()}) list.consider(*cube);
    const auto& slots = list.ambient_cubes();
    EXPECT_EQ(slots[0].light, nearer.get());
    EXPECT_EQ(slots[1].light, far.get());
    EXPECT_EQ(slots[2].light, farthest.get());

    // Sides: the nearer cube all 1, the others 0; weights 1, 400/1600,
    // 400/2500.
    for (int side = 0; side < 6; ++side) nearer->set_ambient_cube_color(side, {1, 1, 1, 1});
    list.reset_ambient_cubes();
    for (Light* cube : {nearer.get(), far.get(), farthest.get()}) list.consider(*cube);
    const float* blend = list.update();
    EXPECT_NEAR(blend[0], 1.0f / (1.0f + 0.25f + 0.16f), 1e-6f);
}

struct LightChoiceTest : ::testing::Test, CullingView {
    InstalledKinds installed;
};

TEST_F(LightChoiceTest, VisitsWithTheLightsFlagChooseLightsPerObject) {
    Crate near_crate("near", {0, 0, -500}), far_crate("far", {400, 0, -500});
    installed.kinds->entries[&near_crate] = {Kind::model, false, true};
    installed.kinds->entries[&far_crate] = {Kind::model, false, true};
    auto lamp_near = lamp(Light::clipped_omni, {0, 0, -520}, 100);
    auto dark = lamp(Light::clipped_omni, {0, 0, -520}, 100, 0.0f);
    auto off = lamp(Light::clipped_omni, {0, 0, -520}, 100);
    off->set_enable(false);
    off->apply_animation();
    LightSet lights;
    lights.lights = {lamp_near.get(), dark.get(), off.get()};
    LightSet cubes;

    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    group->add_object(&near_crate);
    group->add_object(&far_crate);
    manager.update(lights, cubes);
    EXPECT_EQ(manager.light_boxes().size(), 1u);  // black and disabled lights get none

    auto lights_of = [](Crate& crate) { return dynamic_cast<ObjectLights*>(crate.render_value()); };
    manager.render(nullptr, &camera, 0, false);
    EXPECT_EQ(lights_of(near_crate)->light_count(false), 0);  // no lights flag: no choice
    manager.render(nullptr, &camera, CullingManager::choose_lights_flag, false);
    EXPECT_EQ(lights_of(near_crate)->chosen(0, false), lamp_near.get());
    EXPECT_EQ(lights_of(far_crate)->light_count(false), 0);

    // A light deleted between the update and a visit is not read again;
    // with nothing to choose from, the objects keep what they were given.
    lights.lights = {};
    ++lights.version;
    lamp_near.reset();
    manager.render(nullptr, &camera, CullingManager::choose_lights_flag, false);
    ASSERT_EQ(lights_of(near_crate)->light_count(false), 1);
    EXPECT_FLOAT_EQ(lights_of(near_crate)->light(0, false)->attenuation_end, 100.0f);
}

TEST_F(LightChoiceTest, ALightTheSceneLetsGoIsNamedNoMore) {
    // Members leave their groups before they go: the scene goes first.
    Crate crate("crate", {0, 0, -500});
    installed.kinds->entries[&crate] = {Kind::model, false, true};
    SceneManager scene("");
    scene.default_group()->add_object(&crate);
    auto* lists = dynamic_cast<ObjectLights*>(crate.render_value());
    ASSERT_NE(lists, nullptr);
    auto make_lamp = [&scene](float x) {
        Light* made = scene.create_light({});
        made->set_kind(Light::clipped_omni);
        made->set_color({1, 0, 0});
        made->set_far_range(100.0f);
        made->set_local_position({x, 0, -520});
        made->apply_animation();
        return made;
    };
    Light* deleted = make_lamp(0);
    Light* kept = make_lamp(5);
    auto choose = [&] {
        scene.culling_manager().update(scene.light_set(), scene.ambient_cube_light_set());
        scene.culling_manager().render(nullptr, &camera, CullingManager::choose_lights_flag, false);
    };
    choose();
    ASSERT_EQ(lists->chosen(0, false), deleted);
    ASSERT_EQ(lists->chosen(1, false), kept);

    // Deleted between frames: shadow casters draw before the next choice
    // and must not follow the name to freed memory.
    scene.delete_light(deleted);
    script::safe_point();
    EXPECT_EQ(lists->chosen(0, false), nullptr);
    EXPECT_EQ(lists->chosen(1, false), kept);
    EXPECT_EQ(lists->light_count(false), 2) << "the copies stay until the next choice";
    choose();
    EXPECT_EQ(lists->chosen(0, false), kept);

    // The scene clears the manager before it lets its loaded lights go.
    scene.culling_manager().clear();
    EXPECT_EQ(lists->chosen(0, false), nullptr);
}

TEST_F(LightChoiceTest, AmbientCubesAreChosenAgainOnlyWhenAnObjectMoved) {
    Crate crate("crate", {0, 0, -500});
    auto west = lamp(Light::ambient_cube, {-300, 0, -500}, 1000);
    auto east = lamp(Light::ambient_cube, {300, 0, -500}, 1000);
    LightSet lights;
    LightSet cubes;
    cubes.lights = {west.get()};
    cubes.version = 1;
    CullingManager manager;
    std::unique_ptr<Group> group(manager.create_group(nullptr, 1, true));
    installed.kinds->entries[&crate] = {Kind::model};
    group->add_object(&crate);
    manager.update(lights, cubes);
    manager.render(nullptr, &camera, CullingManager::choose_lights_flag, false);
    const auto* list = dynamic_cast<ObjectLights*>(crate.render_value());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ambient_cubes()[0].light, west.get());

    // A second cube nearer than the first: an object that stays keeps its cubes.
    cubes.lights = {west.get(), east.get()};
    cubes.version = 2;
    crate.move_to({150, 0, -500});
    manager.update(lights, cubes);
    manager.render(nullptr, &camera, CullingManager::choose_lights_flag, false);
    EXPECT_EQ(list->ambient_cubes()[0].light, east.get());
    EXPECT_EQ(list->ambient_cubes()[1].light, nullptr);  // west scored lower and came first
    const auto choice = list->ambient_cubes();
    manager.render(nullptr, &camera, CullingManager::choose_lights_flag, false);
    EXPECT_EQ(list->ambient_cubes()[0].light, choice[0].light);
}

}  // namespace
}  // namespace kvr::test
