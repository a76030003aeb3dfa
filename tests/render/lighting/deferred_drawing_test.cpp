// Deferred lights drawn on the card (offscreen, Mesa's software rasteriser)
// over surface targets filled beforehand: albedo in the diffuse channel,
// the view-space normal (n * 0.5 + 0.5) in the bump-normal channel and the
// view-space depth in the self-illumination channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "render/lighting/lighting_handlers.h"
#include "render/lighting/deferred_shading.h"
#include "render/lighting/lighting_test_support.h"
#include "render/model/model.h"
#include "render/render_test_support.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene_manager.h"

namespace kvr::test {
namespace {

constexpr std::int32_t lit_side = 16;

class DeferredDrawingTest : public LightingTest {
protected:
    DeferredDrawingTest() {
        files.data.write("deferred_templates.xml", R"(<render_templates>
  <template name="deferred_directional"><technique name="default"><method/></technique></template>
  <template name="deferred_omni"><technique name="default"><method/></technique></template>
  <template name="deferred_spot"><technique name="default"><method/></technique></template>
  <template name="wall_depth"><technique name="default"><method/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("deferred_templates.xml");
        kept = tg::lighting_handlers();
        tg::lighting_handlers().world_scene = [this] { return &scene; };
        // Looking down the world's -z axis from 50 units up.
        Matrix4 eye;
        eye.m[3][2] = 50.0f;
        camera.set_local_transform(eye);
        camera.update_world_transform();
        camera.set_far_range(1000.0f);
        camera.update_view_matrix();
        camera.update_perspective_matrix();
        camera.update_frustum();
        environment.camera = &camera;
        drawing.set_resolution(64, 64);
        drawing.set_windowed(true);
        device.set_drawing(true);
    }
    ~DeferredDrawingTest() override {
        scene.light_set().lights.clear();
        tg::lighting_handlers() = kept;
        environment.camera = nullptr;
        RenderMethodLibrary::instance().unload_render_templates("deferred_templates.xml");
    }

    // Fills the target's left and right halves with a colour each (and
    // the depth buffer drawn with it, with flags 3).
    void fill(SimpleRenderTarget* target, std::uint32_t left, std::uint32_t right, std::uint32_t flags = 1) {
        device.set_render_target(0, target);
        device.set_viewport(0.0f, 0.0f, 0.5f, 1.0f);
        device.set_clear_color(left);
        device.clear(flags);
        device.set_viewport(0.5f, 0.0f, 0.5f, 1.0f);
        device.set_clear_color(right);
        device.clear(flags);
        device.set_viewport(0.0f, 0.0f, 1.0f, 1.0f);
        device.set_render_target(0, nullptr);
    }

    // Within 2 of the expected value in each channel.
    static bool near(std::uint32_t got, std::uint32_t expected) {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 2)
                return false;
        }
        return true;
    }

    tg::LightingHandlers kept;
    SceneManager scene{""};
    Camera camera;
    wd3d::D3DRenderDeviceParameters drawing;
};

TEST_F(DeferredDrawingTest, ADirectionalLightShadesTheAlbedoByTheNormalsFacingIt) {
    ASSERT_TRUE(device.set_mode(drawing)) << device.drawing_error();
    auto generator = generator_of(R"(<post_processor><effect name="lit">
  <render_target name="albedo" width="16" height="16" format="A8R8G8B8"/>
  <render_target name="normal" width="16" height="16" format="A8R8G8B8"/>
  <render_target name="lit" width="16" height="16" format="A8R8G8B8"/>
  <deferred_shading dst="lit" diffuse_texture="albedo" bump_normal_texture="normal"
                    directional_rt="deferred_directional"/>
</effect></post_processor>)");
    auto* handle = generator->create_effect_instance(script::idstring("lit"), nullptr);
    tg::TextureEffectInstanceInterface* const handles[] = {handle};
    const auto& own = generator->effect(script::idstring("lit"))->own_targets;
    SimpleRenderTarget* albedo = own[0].get();
    SimpleRenderTarget* normal = own[1].get();
    SimpleRenderTarget* lit = own[2].get();

    // The sun shines down the world's -z axis, into the view. The left half
    // faces the camera (view-space normal (0, 0, -1)); the right half faces
    // sideways (1, 0, 0) and gets no light.
    Light sun;
    sun.set_properties("directional");
    sun.set_color({1.0f, 0.5f, 0.25f});
    sun.update_world_transform();
    sun.derive();
    scene.light_set().lights = {&sun};
    device.begin_scene();
    fill(albedo, 0xFFCCCCCC, 0xFFCCCCCC);
    fill(normal, 0xFF808000, 0xFFFF8080);
    fill(lit, 0xFF000000, 0xFF000000);
    generator->render(&device, handles);
    device.end_scene();

    std::vector<std::uint32_t> read(static_cast<std::size_t>(lit_side) * lit_side);
    ASSERT_TRUE(device.read_render_target(lit, read.data()));
    int wrong = 0;
    for (int y = 0; y < lit_side; ++y) {
        for (int x = 0; x < lit_side; ++x) {
            // 0.8 x (1, 0.5, 0.25) on the left, black on the right.
            const std::uint32_t expected = x < lit_side / 2 ? 0xCC6633u : 0x000000u;
            wrong += near(read[static_cast<std::size_t>(y * lit_side + x)], expected) ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0) << std::hex << read[0] << " " << read[lit_side - 1];
}

// A light's volume: a box 200 across from `low` to `high` along z (scaled
// by the light's values), its faces wound outward.
struct LightVolume {
    LightVolume(float low, float high) : indices(outward) {
        for (int i = 0; i < 8; ++i)
            points.points.push_back({(i & 1) ? 100.0f : -100.0f, (i & 2) ? 100.0f : -100.0f, (i & 4) ? high : low});
        IndexedRenderAtom atom;
        atom.geometry = {&points};
        atom.indices = &indices;
        atom.primitive_count = 12;
        atom.vertex_count = 8;
        model.set_render_groups({atom}, {nullptr});
    }
    static inline const std::vector<std::uint16_t> outward = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    PointGeometry points{std::vector<Vector3>{}};
    ListIndices indices;
    Model model;
};

// A square across the view at world z `z`, drawn into the depth buffer.
struct DepthWall {
    explicit DepthWall(float z) : indices({0, 1, 2, 1, 3, 2}) {
        for (int i = 0; i < 4; ++i) points.points.push_back({(i & 1) ? 10.0f : -10.0f, (i & 2) ? 10.0f : -10.0f, z});
        IndexedRenderAtom atom;
        atom.geometry = {&points};
        atom.indices = &indices;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        model.set_render_groups({atom}, {nullptr});
        model.set_always_render(true);
        model.update_world_transform();
    }
    PointGeometry points{std::vector<Vector3>{}};
    ListIndices indices;
    Model model;
};

// A wall facing the camera `wall` units ahead (204/255: the depth a clear
// colour can write; the depth buffer holds it too), lit by lights drawn
// through their volume; each pixel against `level` at the wall's point
// there (view space, rows from the top).
class VolumeDrawingTest : public DeferredDrawingTest {
protected:
    static constexpr float wall = 204.0f / 255.0f;

    void expect_lit(Light& light, LightVolume& volume, bool spot, const std::function<float(const Vector3&)>& level) {
        expect_lit(std::vector<Light*>{&light}, volume, spot, level);
    }

    void expect_lit(const std::vector<Light*>& lights, LightVolume& volume, bool spot,
                    const std::function<float(const Vector3&)>& level) {
        ASSERT_TRUE(device.set_mode(drawing)) << device.drawing_error();
        camera.set_near_range(0.01f);
        camera.set_far_range(10.0f);
        camera.update_perspective_matrix();
        camera.update_frustum();
        auto generator = generator_of(R"(<post_processor><effect name="lit">
  <render_target name="albedo" width="16" height="16" format="A8R8G8B8"/>
  <render_target name="normal" width="16" height="16" format="A8R8G8B8"/>
  <render_target name="depth" width="16" height="16" format="R32"/>
  <render_target name="lit" width="16" height="16" format="A8R8G8B8"/>
  <deferred_shading dst="lit" diffuse_texture="albedo" bump_normal_texture="normal"
                    self_illumination_texture="depth" omni_rt="deferred_omni" spot_rt="deferred_spot"/>
</effect></post_processor>)");
        auto* handle = generator->create_effect_instance(script::idstring("lit"), nullptr);
        tg::TextureEffectInstanceInterface* const handles[] = {handle};
        auto& pass = dynamic_cast<tg::DeferredShadingModifier&>(*generator->instances()[0]->modifiers()[0]);
        // What a geometry file's volume is given.
        (spot ? pass.spot_volume : pass.omni_volume) = &volume.model;
        volume.model.add_custom_sp(&pass.light_sp, script::idstring());
        volume.model.set_always_render(true);
        const auto& own = generator->effect(script::idstring("lit"))->own_targets;
        scene.light_set().lights = lights;
        DepthWall surface(50.0f - wall);
        device.begin_scene();
        fill(own[0].get(), 0xFFCCCCCC, 0xFFCCCCCC);
        fill(own[1].get(), 0xFF808000, 0xFF808000);
        fill(own[2].get(), 0xFFCC0000, 0xFFCC0000);  // depth: the red channel
        // The volume's faces are tested against the depth the scene left.
        fill(own[3].get(), 0xFF000000, 0xFF000000, 3);
        device.set_render_target(0, own[3].get());
        device.set_immediate_mode(true);
        surface.model.render_with_shader(&device, system.find_render_template(script::idstring("wall_depth")));
        device.set_immediate_mode(false);
        device.set_render_target(0, nullptr);
        fill(own[3].get(), 0xFF000000, 0xFF000000);
        generator->render(&device, handles);
        device.end_scene();
        std::vector<std::uint32_t> read(static_cast<std::size_t>(lit_side) * lit_side);
        ASSERT_TRUE(device.read_render_target(own[3].get(), read.data()));

        const Matrix4& projection = camera.projection_matrix();
        int wrong = 0;
        int lit = 0;
        for (int y = 0; y < lit_side; ++y) {
            for (int x = 0; x < lit_side; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / lit_side * 2.0f - 1.0f;
                const float v = 1.0f - (static_cast<float>(y) + 0.5f) / lit_side * 2.0f;
                const Vector3 at{u * wall / projection.m[0][0], v * wall / projection.m[1][1], wall};
                const auto channel =
                    static_cast<std::uint32_t>(std::lround(std::min(level(at), 1.0f) * 255.0f));
                lit += channel > 4 ? 1 : 0;
                const std::uint32_t got = read[static_cast<std::size_t>(y * lit_side + x)];
                if (!near(got, channel * 0x010101u)) {
                    ++wrong;
                    ADD_FAILURE() << x << ", " << y << ": " << std::hex << got << " for " << channel;
                    if (wrong > 4) return;
                }
            }
        }
        EXPECT_GT(lit, 20);
        EXPECT_LT(lit, lit_side * lit_side - 20);
    }

    // Albedo 0.8 x (1, 1, 1), the wall's normal (0, 0, -1), fading to
    // nothing at the range.
    static float shade(const Vector3& light, float range, const Vector3& at) {
        const Vector3 to_light = light - at;
        const float d = to_light.length();
        return 0.8f * std::max(-to_light.z / d, 0.0f) * std::max(1.0f - d / range, 0.0f);
    }
};

TEST_F(VolumeDrawingTest, AnOmniLightFadesOverTheSurfaceItsVolumeCovers) {
    // Off the view's axis, 0.4 units in front of the wall, reaching 0.6.
    Light lamp;
    lamp.set_properties("omni");
    lamp.set_color({1.0f, 1.0f, 1.0f});
    lamp.set_far_range(0.6f);
    lamp.set_local_position({0.15f, 0.1f, 50.0f - wall + 0.4f});
    lamp.update_world_transform();
    lamp.derive();
    LightVolume volume(-100.0f, 100.0f);
    const Vector3 light = Vector3::transform(lamp.world_position(), camera.view_matrix());
    expect_lit(lamp, volume, false, [&](const Vector3& at) { return shade(light, 0.6f, at); });
}

TEST_F(VolumeDrawingTest, OverlappingOmniLightsAddUp) {
    // Two dimmer lamps whose volumes overlap in the middle of the view.
    Light left;
    Light right;
    const Vector3 places[] = {{-0.15f, 0.05f, 50.0f - wall + 0.3f}, {0.15f, -0.05f, 50.0f - wall + 0.25f}};
    Light* const lamps[] = {&left, &right};
    std::vector<Vector3> in_view;
    for (int i = 0; i < 2; ++i) {
        lamps[i]->set_properties("omni");
        lamps[i]->set_color({0.6f, 0.6f, 0.6f});
        lamps[i]->set_far_range(0.4f);
        lamps[i]->set_local_position(places[i]);
        lamps[i]->update_world_transform();
        lamps[i]->derive();
        in_view.push_back(Vector3::transform(lamps[i]->world_position(), camera.view_matrix()));
    }
    LightVolume volume(-100.0f, 100.0f);
    expect_lit({&left, &right}, volume, false, [&](const Vector3& at) {
        return 0.6f * (shade(in_view[0], 0.4f, at) + shade(in_view[1], 0.4f, at));
    });
}

TEST_F(VolumeDrawingTest, ASpotLightLightsOnlyItsCone) {
    // Shining at the wall (down the world's -z axis) from 0.5 units in
    // front of it, off the view's axis; a cone 60 degrees wide.
    Light spot;
    spot.set_properties("spot");
    spot.set_color({1.0f, 1.0f, 1.0f});
    spot.set_far_range(0.7f);
    spot.set_spot_angle_end(60.0f);
    spot.set_local_position({-0.1f, 0.05f, 50.0f - wall + 0.5f});
    spot.update_world_transform();
    spot.derive();
    LightVolume volume(-100.0f, 0.0f);
    const Vector3 light = Vector3::transform(spot.world_position(), camera.view_matrix());
    const float edge = std::cos(0.5f * 60.0f * 3.14159265f / 180.0f);
    expect_lit(spot, volume, true, [&](const Vector3& at) {
        const Vector3 out = (at - light).normalized();
        const float cone = std::clamp((out.z - edge) / (1.0f - edge), 0.0f, 1.0f);
        return shade(light, 0.7f, at) * cone;
    });
}

}  // namespace
}  // namespace kvr::test
