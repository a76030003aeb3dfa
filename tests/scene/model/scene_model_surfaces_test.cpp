// A scene model's landscapes and water surfaces: made by every build over
// its own objects, placed with it, colliding, and gone with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "physics/landscape.h"
#include "physics/physic.h"
#include "render/surfaces/landscape.h"
#include "render/surfaces/surfaces_test_support.h"
#include "render/surfaces/water_surface.h"
#include "render/surfaces/water_surface_model.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_definition.h"
#include "scene/model/scene_model_test_support.h"
#include "scene/scene_manager.h"

namespace kvr::test {
namespace {

using script::idstring;

// A root and a 10 x 10 pond at z 5 under it; a landscape of 800 x 800 over
// heights that rise by one a column; a water surface whose one wave stands
// still.
constexpr const char* surfaces_xml = R"(
<torvan file="units/well/well.mdl" orientation_object="root"/>
<object name="root"/>
<object name="pond"/>
<landscape name="field" heightmap="ramp" size="800" max_height="255" patch_resolution="4"/>
<landscape heightmap="ramp"/>
<water_surface name="water" default_state="still"><model name="pond" material="paint"/>
  <state name="still" time="1"/></water_surface>
<water_surface default_state="still"><model name="pond"/><state name="still" time="1"/></water_surface>
)";

class SceneModelSurfacesTest : public SceneModelTest {
protected:
    SceneModelSurfacesTest() {
        ModelFile file;
        file.node("root");
        file.model("pond", {0, 0, 0}, {10, 10, 0})->set_local_position({0, 0, 5});
        write("units/well/well.mdl", file.bytes());
        write("data/textures/ramp.tga",
              tga_image(9, 9, [](int x, int) { return static_cast<std::uint32_t>(10 + x) | 0xFF000000u; }));
        write_definition("well.xml", surfaces_xml);
        loader.set_scene(&scene);
    }

    std::unique_ptr<SceneModel, std::function<void(SceneModel*)>> build(Vector3 position) {
        SceneModel* made = loader.create_scene_model("well.xml", position, GQuat{}, idstring("well"), idstring("well"));
        return {made, [this](SceneModel* model) { loader.release_scene_model(model); }};
    }
    static bool listed(const std::vector<Animatable*>& list, const Animatable* object) {
        return std::find(list.begin(), list.end(), object) != list.end();
    }

    ::SceneManager scene{""};
};

TEST_F(SceneModelSurfacesTest, EveryBuildMakesItsOwnPlacedLandscapeAndWater) {
    auto first = build({100, 0, 0});
    auto second = build({-300, 0, 0});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(loader.definition("well.xml")->landscapes.size(), 1u) << "a landscape without a name is no entry";

    auto* field = object_cast<Landscape>(first->object_by_name(idstring("field")));
    ASSERT_NE(field, nullptr);
    EXPECT_NE(second->object_by_name(idstring("field")), field);
    EXPECT_EQ(field->parent(), first->root());
    EXPECT_TRUE(listed(first->animated_objects(), field));
    EXPECT_NE(std::find(first->renderables().begin(), first->renderables().end(), field), first->renderables().end());
    // Map column 2 lies 200 units in from the west edge, height 12.
    const Vector3 point = field->map_to_world({2.0f, 4.0f});
    EXPECT_FLOAT_EQ(point.x, 100.0f - 400.0f + 200.0f);
    EXPECT_FLOAT_EQ(point.z, 12.0f);
    // Its body, to start in the world with the model's others.
    const auto body = std::find_if(first->bodies().begin(), first->bodies().end(),
                                   [](const auto& b) { return b->landscape() != nullptr; });
    ASSERT_NE(body, first->bodies().end());
    EXPECT_TRUE((*body)->parameters().start_active);

    // The water: one (the unnamed element is ignored) over the model's own
    // pond, at its placed height.
    ASSERT_EQ(first->water_surfaces().size(), 1u);
    WaterSurface* water = first->water_surface(idstring("water"));
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(first->water_surface(idstring("other")), nullptr);
    EXPECT_TRUE(listed(first->animated_objects(), water));
    ASSERT_EQ(water->surface_models().size(), 1u);
    EXPECT_EQ(&water->surface_models()[0]->model(), first->object_by_name(idstring("pond")));
    EXPECT_FLOAT_EQ(water->lowest_level(), 5.0f);
    EXPECT_NE(second->water_surface(idstring("water")), water);

    // Released in any order, under the sanitizers: nothing refers to a
    // freed clone.
    first.reset();
    second.reset();
    loader.purge();
}

// Water moves on its own: a model with a water surface never goes idle,
// or its water would stand still once nothing else moved.
TEST_F(SceneModelSurfacesTest, WaterKeepsItsModelUpdated) {
    auto model = build({});
    ASSERT_TRUE(model);
    for (int i = 0; i < 3; ++i) {
        model->update_before_physics();
        model->update_after_physics();
        model->refresh_active();
    }
    EXPECT_TRUE(model->update_flag());
}

TEST_F(SceneModelSurfacesTest, AMissingDefaultStateIsSaidAndTheFirstStateTaken) {
    std::string text = surfaces_xml;
    text.replace(text.find("default_state=\"still\""), 21, "default_state=\"storm\"");
    write_definition("well.xml", text);
    testing::internal::CaptureStderr();
    auto model = build({});
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(model);
    EXPECT_NE(
        said.find(
            "well.xml(8): default_state=\"storm\" names no state; the first, \"still\", is the default"),
        std::string::npos)
        << said;
}

}  // namespace
}  // namespace kvr::test
