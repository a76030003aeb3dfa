// The passes that draw the world: the shadow mapper and deferred shading.
#include "render/lighting/deferred_shading.h"
#include "render/lighting/shadow_mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "online/stats_block.h"
#include "render/lighting/lighting_handlers.h"
#include "render/lighting/lighting_test_support.h"
#include "render/model/batcher_registry.h"
#include "render/model/model_instance.h"
#include "render/render_test_support.h"
#include "scene/culling_manager.h"
#include "scene/light.h"
#include "scene/scene_manager.h"

namespace kvr::test {
namespace {

using script::idstring;

Vector3 row(const Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

class ScenePassTest : public LightingTest {
protected:
    ScenePassTest() {
        kept = tg::lighting_handlers();
        tg::lighting_handlers().world_scene = [this] { return &scene; };
        Matrix4 eye;
        eye.m[3][2] = 50.0f;
        camera.set_local_transform(eye);
        camera.update_world_transform();
        camera.set_far_range(1000.0f);
        camera.update_view_matrix();
        camera.update_perspective_matrix();
        camera.update_frustum();
        environment.camera = &camera;
    }
    ~ScenePassTest() override {
        tg::lighting_handlers() = kept;
        environment.camera = nullptr;
    }

    // A light shining down the -z axis from `at`.
    static void place(Light& light, const char* kind, Vector3 at, float range) {
        light.set_properties(kind);
        light.set_far_range(range);
        light.set_local_position(at);
        light.update_world_transform();
        light.derive();
    }

    tg::LightingHandlers kept;
    SceneManager scene{""};
    Camera camera;
};

TEST_F(ScenePassTest, TheShadowMapClearsToWhiteAndDrawsFromAFittedLightCamera) {
    files.data.write("layers.xml", R"(<render_layers>
  <render_target name="shadow_depth" format="19" width="128" height="128"/>
</render_layers>)");
    layers.load("layers.xml");
    auto generator = generator_of(R"(<post_processor><effect name="shadows">
  <render_target name="map" width="128" height="128" format="R32"/>
  <shadow_mapper dst="map"/>
</effect></post_processor>)");
    auto* handle = generator->create_effect_instance(idstring("shadows"), nullptr);
    tg::TextureEffectInstanceInterface* const handles[] = {handle};
    SimpleRenderTarget* map = generator->effect(idstring("shadows"))->own_targets[0].get();

    // Without a shadow light the map keeps what it had.
    generator->render(&device, handles);
    const std::size_t before = device.frame_log().events.size();
    for (const FrameEvent& event : device.frame_log().events) EXPECT_NE(event.kind, FrameEvent::Kind::clear);

    Light sun;
    place(sun, "directional", {0, 0, 0}, 100.0f);
    scene.set_global_shadow_caster(&sun);
    device.set_clear_color(0xFF123456);
    const RenderingState state = environment.save();
    generator->render(&device, handles);
    ASSERT_GT(device.frame_log().events.size(), before);
    const FrameEvent& cleared = device.frame_log().events[before];
    EXPECT_EQ(cleared.kind, FrameEvent::Kind::clear);
    EXPECT_EQ(cleared.target, map);
    EXPECT_EQ(cleared.clear_flags, 7u);
    EXPECT_EQ(cleared.clear_color, 0xFFFFFFFFu);
    // Everything as it was.
    EXPECT_EQ(device.clear_color(), 0xFF123456u);
    EXPECT_EQ(environment.save(), state);
    EXPECT_FALSE(device.immediate_mode());
    // The light's matrix maps the view's points into the map (-1..1).
    const Vector3 seen = Vector3::transform({0, 0, 0}, sun.shadow_projection());
    EXPECT_LE(std::fabs(seen.x), 1.0f);
    EXPECT_LE(std::fabs(seen.y), 1.0f);

    // Switched off by the render settings: not even cleared.
    StatsBlock settings;
    settings.set_string_at(settings.add_value(idstring("shadow_quality"), StatsBlock::kind_string), "disabled");
    environment.render_settings = &settings;
    const std::size_t now = device.frame_log().events.size();
    generator->render(&device, handles);
    for (std::size_t i = now; i < device.frame_log().events.size(); ++i)
        EXPECT_NE(device.frame_log().events[i].kind, FrameEvent::Kind::clear);
    environment.render_settings = nullptr;
    scene.set_global_shadow_caster(nullptr);
}

TEST_F(ScenePassTest, BatchedCastersAreDrawnIntoTheMapUnderItsOwnBatchPass) {
    files.data.write("layers.xml", R"(<render_layers>
  <render_target name="shadow_depth" format="19" width="64" height="64"/>
</render_layers>)");
    layers.load("layers.xml");
    files.data.write("caster_templates.xml", R"(<render_templates>
  <template name="caster"><technique name="shadow_caster"><method/></technique></template>
</render_templates>)");
    RenderMethodLibrary::instance().load_render_templates("caster_templates.xml");
    files.data.write("structs.xml", R"(<structs>
  <instance_struct name="pair" instances_per_batch="2"><variable type="world_tm"/></instance_struct>
</structs>)");
    atombatcher::BatcherRegistry registry("structs.xml");
    {
        auto generator = generator_of(R"(<post_processor><effect name="shadows">
  <render_target name="map" width="64" height="64" format="R32"/>
  <shadow_mapper dst="map"/>
</effect></post_processor>)");
        auto* handle = generator->create_effect_instance(idstring("shadows"), nullptr);
        tg::TextureEffectInstanceInterface* const handles[] = {handle};
        SimpleRenderTarget* map = generator->effect(idstring("shadows"))->own_targets[0].get();

        // A crate batched with the view's instances, casting shadows.
        PointGeometry points({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}});
        ListIndices indices({0, 1, 2});
        IndexedRenderAtom atom;
        atom.geometry = {&points};
        atom.indices = &indices;
        atom.primitive_count = 1;
        atom.vertex_count = 3;
        Model mesh;
        mesh.set_render_groups({atom}, {nullptr});
        mesh.set_name(idstring("crate"));
        atombatcher::ModelInstance crate(mesh);
        crate.set_render_template(idstring("caster"), idstring());
        crate.set_render_flags(Model::flag_cast_shadows);
        BoundingVolume volume;
        volume.max = {1, 1, 1};
        volume.min = volume.max * -1.0f;
        volume.radius = 2.0f;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        crate.set_bounding_volume(volume);
        crate.update_world_transform();
        registry.add_model(crate, idstring("pair"), idstring());
        ASSERT_EQ(crate.batchers.size(), 1u);
        std::unique_ptr<::culling_manager::Group> group(scene.culling_manager().create_group(nullptr, 3, true));
        group->add_object(&crate);
        Light sun;
        place(sun, "directional", {0, 0, 0}, 100.0f);
        scene.set_global_shadow_caster(&sun);

        generator->render(&device, handles);
        std::vector<const FrameEvent*> batched;
        for (const FrameEvent* draw : draws()) {
            if (draw->tag.text().starts_with("AtomBatcher::")) batched.push_back(draw);
        }
        ASSERT_EQ(batched.size(), 1u);
        EXPECT_EQ(batched[0]->target, map);
        // Nothing left for the view's batches; the view's pass again.
        EXPECT_TRUE(registry.frame_queue().empty());
        EXPECT_EQ(registry.current_pass, 0);
        EXPECT_EQ(registry.pass_count, 1);
        scene.set_global_shadow_caster(nullptr);
    }
    RenderMethodLibrary::instance().unload_render_templates("caster_templates.xml");
}

TEST(LookAtRotation, LooksAlongTheTargetWithTheUpVectorMadeUpright) {
    const Matrix4 m = tg::look_at_rotation({}, {0, 0, -5}, {0, 1, 1});
    EXPECT_EQ(row(m, 2), (Vector3{0, 0, 1}));
    EXPECT_EQ(row(m, 1), (Vector3{0, 1, 0}));
    EXPECT_EQ(row(m, 0), (Vector3{-1, 0, 0}));
    // An up vector along the view degenerates to the zero vector.
    const Matrix4 flat = tg::look_at_rotation({}, {0, 0, 1}, {0, 0, 3});
    EXPECT_EQ(row(flat, 1), (Vector3{}));
    EXPECT_EQ(row(flat, 0), (Vector3{}));
}

TEST_F(ScenePassTest, LightsAreTakenNearestFirstAndDirectionalOnesLast) {
    Light far_omni, near_omni, sun, black, off, outside, own;
    place(far_omni, "omni", {0, 0, 30}, 5.0f);
    place(near_omni, "omni", {0, 0, 40}, 5.0f);
    place(sun, "directional", {0, 0, 0}, 5.0f);
    place(black, "omni", {0, 0, 45}, 5.0f);
    black.set_color({0, 0, 0});
    black.derive();
    place(off, "omni", {0, 0, 45}, 5.0f);
    off.set_enable(false);
    place(outside, "omni", {5000, 0, 0}, 5.0f);
    // The environment's own (shadow) light is never taken.
    place(own, "omni", {0, 0, 44}, 5.0f);
    environment.shadow_light = &own;
    const std::vector<Light*> taken = tg::DeferredShadingModifier::collect_lights(
        {&sun, &far_omni, &black, &off, &outside, &near_omni, &own}, camera);
    environment.shadow_light = nullptr;
    EXPECT_EQ(taken, (std::vector<Light*>{&near_omni, &far_omni, &sun}));

    // 4 units from an omni light of range 1 the camera counts as inside.
    Light close;
    place(close, "omni", {0, 0, 46}, 1.0f);
    EXPECT_TRUE(tg::DeferredShadingModifier::camera_inside(close, camera));
    place(close, "omni", {0, 0, 40}, 1.0f);
    EXPECT_FALSE(tg::DeferredShadingModifier::camera_inside(close, camera));
}

TEST_F(ScenePassTest, TheDeferredSetTellsTheCurrentLight) {
    auto generator = generator_of(R"(<post_processor><effect name="lit">
  <deferred_shading directional_rt="Tint"/>
</effect></post_processor>)");
    auto* handle = generator->create_effect_instance(idstring("lit"), nullptr);
    auto& pass = dynamic_cast<tg::DeferredShadingModifier&>(*generator->instances()[0]->modifiers()[0]);
    Light spot;
    place(spot, "spot", {0, 0, 10}, 200.0f);
    spot.set_spot_angle_end(90.0f);
    spot.set_color({1.0f, 0.5f, 0.25f});
    spot.derive();
    pass.current_light = &spot;
    pass.camera = &camera;
    tg::DeferredShadingModifier::DeferredCustomSP& set = pass.light_sp;
    EXPECT_FLOAT_EQ(set.float_value(idstring("light_falloff")), 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(set.float_value(idstring("omni_scale")), 2.0f);
    EXPECT_FLOAT_EQ(set.float_value(idstring("spot_angle_falloff")), 1.0f - std::cos(0.7853982f));
    const Vector3 scale = set.vector_value(idstring("spot_scale"));
    EXPECT_NEAR(scale.x, 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(scale.z, 2.0f);
    // The camera 50 up the z axis sees the light 40 units ahead.
    EXPECT_EQ(set.vector_value(idstring("light_position")), (Vector3{0, 0, 40}));
    EXPECT_EQ(set.vector_value(idstring("light_color")), spot.final_color());
    EXPECT_EQ(set.matrix_value(idstring("vm")).m[3][2], camera.view_matrix().m[3][2]);
    EXPECT_EQ(set.value_kind(idstring("light_matrix")), custom_kind::matrix);

    // A directional light draws the full-target triangle; dynamic lights
    // switched off draw nothing.
    Light sun;
    place(sun, "directional", {0, 0, 0}, 5.0f);
    scene.light_set().lights = {&sun};
    tg::TextureEffectInstanceInterface* const handles[] = {handle};
    generator->render(&device, handles);
    EXPECT_EQ(draws().size(), 1u);
    StatsBlock settings;
    settings.set_bool_at(settings.add_value(idstring("dynamic_lights"), StatsBlock::kind_boolean), false);
    environment.render_settings = &settings;
    generator->render(&device, handles);
    EXPECT_EQ(draws().size(), 1u);
    environment.render_settings = nullptr;
    scene.light_set().lights.clear();
}

TEST_F(ScenePassTest, AGeometryFileThatDoesNotLoadIsReportedByName) {
    files.data.write("broken_volumes.torvan", "not a database of objects");
    auto generator = generator_of(R"(<post_processor><effect name="lit">
  <deferred_shading geometry_file="broken_volumes.torvan" omni_geometry="omni"/>
</effect></post_processor>)");
    testing::internal::CaptureStderr();
    ASSERT_NE(generator->create_effect_instance(idstring("lit"), nullptr), nullptr)
        << "the pass is still made";
    const std::string warning = testing::internal::GetCapturedStderr();
    auto& pass = dynamic_cast<tg::DeferredShadingModifier&>(*generator->instances()[0]->modifiers()[0]);
    EXPECT_EQ(pass.omni_volume, nullptr);
    EXPECT_NE(warning.find("[TextureGenerator]"), std::string::npos) << warning;
    EXPECT_NE(warning.find("broken_volumes.torvan"), std::string::npos) << warning;
}

}  // namespace
}  // namespace kvr::test
