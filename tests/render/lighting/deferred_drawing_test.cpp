// Deferred lights drawn on the card (offscreen, Mesa's software rasteriser)
// over surface targets filled beforehand: albedo in the diffuse channel,
// the view-space normal (n * 0.5 + 0.5) in the bump-normal channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/lighting/lighting_handlers.h"
#include "render/lighting/lighting_test_support.h"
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

    // Fills the target's left and right halves with a colour each.
    void fill(SimpleRenderTarget* target, std::uint32_t left, std::uint32_t right) {
        device.set_render_target(0, target);
        device.set_viewport(0.0f, 0.0f, 0.5f, 1.0f);
        device.set_clear_color(left);
        device.clear(1);
        device.set_viewport(0.5f, 0.0f, 0.5f, 1.0f);
        device.set_clear_color(right);
        device.clear(1);
        device.set_viewport(0.0f, 0.0f, 1.0f, 1.0f);
        device.set_render_target(0, nullptr);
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
    fill(lit, 0xFF0000FF, 0xFF0000FF);
    generator->render(&device, handles);
    device.end_scene();

    std::vector<std::uint32_t> read(static_cast<std::size_t>(lit_side) * lit_side);
    ASSERT_TRUE(device.read_render_target(lit, read.data()));
    auto near = [](std::uint32_t got, std::uint32_t expected) {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 2)
                return false;
        }
        return true;
    };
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

}  // namespace
}  // namespace kvr::test
