// Deferred lights drawn on the card (offscreen, Mesa's software rasteriser)
// over surface targets filled beforehand: albedo in the diffuse channel,
// the view-space normal (n * 0.5 + 0.5) in the bump-normal channel and the
// view-space depth in the self-illumination channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "online/stats_block.h"
#include "render/d3d9/shader_library.h"
#include "render/image.h"
#include "render/image_test_support.h"
#include "render/lighting/deferred_shading.h"
#include "render/lighting/lighting_handlers.h"
#include "render/lighting/lighting_test_support.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_test_support.h"
#include "render/shader_parameter_source.h"
#include "render/texture_scope.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/object_database.h"
#include "scene/scene_manager.h"
#include "support/record_bytes.h"

namespace kvr::test {
namespace {

constexpr std::int32_t lit_side = 16;

// A cube face of one colour (A8R8G8B8), large enough that its faces blend
// only very near the cube's edges.
ImageDataProducer deferred_cube_face(std::uint32_t argb) {
    Image image;
    image.format = {format_a8r8g8b8, 64, 64};
    for (int i = 0; i < 64 * 64; ++i) {
        for (int shift : {0, 8, 16, 24}) image.bytes.push_back(static_cast<std::uint8_t>(argb >> shift));
    }
    return ImageDataProducer(std::move(image));
}

class DeferredDrawingTest : public LightingTest {
protected:
    DeferredDrawingTest() {
        files.data.write("deferred_templates.xml", R"(<render_templates>
  <template name="deferred_directional"><technique name="default"><method/></technique></template>
  <template name="deferred_omni"><technique name="default"><method/></technique></template>
  <template name="deferred_spot"><technique name="default"><method/></technique></template>
  <template name="deferred_omni_specular"><technique name="default"><method/></technique></template>
  <template name="deferred_omni_cube_projection"><technique name="default"><method/></technique></template>
  <template name="wall_depth"><technique name="default"><method/></technique></template>
  <template name="view_depth"><technique name="default"><method shader="view_depth"/></technique></template>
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

// A square across the view at world z `z`, facing the camera: drawn into
// the depth surface and the depth buffer.
struct DepthWall {
    explicit DepthWall(float z) : indices({0, 2, 1, 1, 2, 3}) {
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
// through their volume; each pixel against the colour expected at the
// wall's point there (view space, rows from the top).
class VolumeDrawingTest : public DeferredDrawingTest {
protected:
    static constexpr float wall = 204.0f / 255.0f;

    VolumeDrawingTest() {
        // The depth surface's pass: each pixel's view-space depth (the clip
        // position's w), in red.
        wd3d::D3DShaderPass pass;
        pass.set_name(script::idstring("view_depth"));
        pass.vertex_source = R"(#version 330 core
uniform mat4 world_view_projection;
in vec4 position;
out float depth;
void main() {
    vec4 at = world_view_projection * vec4(position.xyz, 1.0);
    gl_Position = vec4(at.x, at.y, at.z * 2.0 - at.w, at.w);
    depth = at.w;
}
)";
        pass.fragment_source = R"(#version 330 core
in float depth;
out vec4 pixel;
void main() { pixel = vec4(depth, 0.0, 0.0, 1.0); }
)";
        wd3d::D3DShader shader;
        shader.set_name(script::idstring("view_depth"));
        shader.passes = {&pass};
        wd3d::D3DShaderLibrary library;
        library.set_name(script::idstring("view_depth"));
        library.shaders = {&shader};
        Archive out = growable_archive("view_depth.torvan");
        wd3d::write_shader_library(out, library);
        files.data.write("view_depth.torvan", bytes_of(out));
    }
    // Red, green and blue in [0, 1]; a negative red: any colour.
    using Colors = std::function<Vector3(const Vector3&)>;

    // A null volume: the one the pass found in its geometry file.
    void expect_lit(Light& light, LightVolume* volume, bool spot, const std::function<float(const Vector3&)>& level) {
        expect_lit(std::vector<Light*>{&light}, volume, spot, level);
    }

    void expect_lit(const std::vector<Light*>& lights, LightVolume* volume, bool spot,
                    const std::function<float(const Vector3&)>& level) {
        expect_colors(lights, volume, spot, [&](const Vector3& at) {
            const float grey = level(at);
            return Vector3{grey, grey, grey};
        });
    }

    void expect_colors(const std::vector<Light*>& lights, LightVolume* volume, bool spot, const Colors& colors) {
        ASSERT_TRUE(device.set_mode(drawing)) << device.drawing_error();
        device.load_shader_library("view_depth");
        camera.set_near_range(0.01f);
        camera.set_far_range(10.0f);
        camera.update_perspective_matrix();
        camera.update_frustum();
        const std::string target = "width='" + std::to_string(side) + "' height='" + std::to_string(side) + "'";
        auto generator = generator_of(R"(<post_processor><effect name="lit">
  <render_target name="albedo" )" + target + R"( format="A8R8G8B8"/>
  <render_target name="normal" )" + target + R"( format="A8R8G8B8"/>
  <render_target name="depth" )" + target + R"( format="R32"/>
  <render_target name="lit" )" + target + R"( format="A8R8G8B8"/>
  <render_target name="specular" )" + target + R"( format="A8R8G8B8"/>
  <deferred_shading dst="lit" diffuse_texture="albedo" bump_normal_texture="normal"
                    self_illumination_texture="depth" omni_rt="deferred_omni" spot_rt="deferred_spot"
                    omni_specular_rt="deferred_omni_specular" omni_cube_projection_rt="deferred_omni_cube_projection" )" +
                                      pass_attributes + R"(/>
</effect></post_processor>)");
        auto* handle = generator->create_effect_instance(script::idstring("lit"), nullptr);
        tg::TextureEffectInstanceInterface* const handles[] = {handle};
        auto& pass = dynamic_cast<tg::DeferredShadingModifier&>(*generator->instances()[0]->modifiers()[0]);
        // What a geometry file's volume is given.
        if (volume != nullptr) {
            (spot ? pass.spot_volume : pass.omni_volume) = &volume->model;
            volume->model.add_custom_sp(&pass.light_sp, script::idstring());
            volume->model.set_always_render(true);
        }
        const auto& own = generator->effect(script::idstring("lit"))->own_targets;
        scene.light_set().lights = lights;
        DepthWall surface(50.0f - depth);
        device.begin_scene();
        fill(own[0].get(), 0xFFCCCCCC, 0xFFCCCCCC);
        fill(own[1].get(), 0xFF808000, 0xFF808000);
        fill(own[4].get(), specular, specular);
        // The depth surface, drawn where the wall is.
        fill(own[2].get(), 0xFF000000, 0xFF000000, 3);
        device.set_render_target(0, own[2].get());
        device.set_immediate_mode(true);
        surface.model.render_with_shader(&device, system.find_render_template(script::idstring("view_depth")));
        device.set_immediate_mode(false);
        device.set_render_target(0, nullptr);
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
        std::vector<std::uint32_t> read(static_cast<std::size_t>(side) * side);
        ASSERT_TRUE(device.read_render_target(own[3].get(), read.data()));

        const Matrix4& projection = camera.projection_matrix();
        int wrong = 0;
        int lit = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(side) * 2.0f - 1.0f;
                const float v = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(side) * 2.0f;
                const Vector3 color = colors({u * depth / projection.m[0][0], v * depth / projection.m[1][1], depth});
                if (color.x < 0.0f) continue;
                std::uint32_t expected = 0;
                for (const float channel : {color.x, color.y, color.z})
                    expected = expected << 8 | static_cast<std::uint32_t>(std::lround(std::min(channel, 1.0f) * 255.0f));
                lit += std::max({color.x, color.y, color.z}) > 4.0f / 255.0f ? 1 : 0;
                const std::uint32_t got = read[static_cast<std::size_t>(y * side + x)];
                if (!near(got, expected)) {
                    ++wrong;
                    ADD_FAILURE() << x << ", " << y << ": " << std::hex << got << " for " << expected;
                    if (wrong > 4) return;
                }
            }
        }
        EXPECT_GT(lit, 20);
        EXPECT_LT(lit, side * side - 20);
    }

    // A row of texels (A8R8G8B8) as an image file of the data folder.
    void write_row(const std::string& name, const std::vector<std::uint32_t>& texels) {
        std::string bytes = tga_header(2, static_cast<std::uint16_t>(texels.size()), 1, 32, 0x28);
        for (const std::uint32_t texel : texels) {
            for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((texel >> shift) & 0xFF));
        }
        files.data.write(name, bytes);
    }

    std::int32_t side = lit_side;
    // The wall's view-space depth.
    float depth = wall;
    // More of the pass's attributes, and the colour of the target
    // "specular" (bound only by them).
    std::string pass_attributes;
    std::uint32_t specular = 0;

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
    expect_lit(lamp, &volume, false, [&](const Vector3& at) { return shade(light, 0.6f, at); });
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
    expect_lit({&left, &right}, &volume, false, [&](const Vector3& at) {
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
    expect_lit(spot, &volume, true, [&](const Vector3& at) {
        const Vector3 out = (at - light).normalized();
        const float cone = std::clamp((out.z - edge) / (1.0f - edge), 0.0f, 1.0f);
        return shade(light, 0.7f, at) * cone;
    });
}

TEST_F(VolumeDrawingTest, AnAttenuationImageShapesTheOmniLightsFading) {
    // White to black over the range: the linear fading, scaled once more.
    write_row("omni_fade.tga", {0xFFFFFFFF, 0xFF000000});
    pass_attributes = "omni_attenuation_lookup='omni_fade.tga'";
    Light lamp;
    lamp.set_properties("omni");
    lamp.set_color({1.0f, 1.0f, 1.0f});
    lamp.set_far_range(0.6f);
    lamp.set_local_position({0.15f, 0.1f, 50.0f - wall + 0.4f});
    lamp.update_world_transform();
    lamp.derive();
    LightVolume volume(-100.0f, 100.0f);
    const Vector3 light = Vector3::transform(lamp.world_position(), camera.view_matrix());
    expect_lit(lamp, &volume, false, [&](const Vector3& at) {
        return shade(light, 0.6f, at) * std::max(1.0f - (light - at).length() / 0.6f, 0.0f);
    });
}

TEST_F(VolumeDrawingTest, ASpotLightProjectsItsTextureTurnedWithTheLight) {
    // A picture red on its left, blue on its right; the spot turned a
    // quarter about its axis, so its left (its -x) is the world's -y: red
    // on the wall's lower half. Texels blend near the middle and where the
    // picture wraps at the cone's edge: those pixels are not judged.
    side = 64;
    std::vector<std::uint32_t> picture(16, 0xFFFF0000u);
    std::fill(picture.begin() + 8, picture.end(), 0xFF0000FFu);
    write_row("projector.tga", picture);
    TextureScope scope(nullptr, false);
    Light spot;
    spot.set_properties("spot");
    spot.set_color({1.0f, 1.0f, 1.0f});
    spot.set_far_range(1.0f);
    spot.set_spot_angle_end(60.0f);
    spot.set_projection_texture(scope.create_texture(script::idstring("projector.tga")));
    ASSERT_NE(spot.projection_texture(), nullptr);
    Matrix4 turned;
    turned.m[0][0] = 0.0f;
    turned.m[0][1] = 1.0f;
    turned.m[1][0] = -1.0f;
    turned.m[1][1] = 0.0f;
    turned.m[3][0] = 0.05f;
    turned.m[3][1] = -0.05f;
    turned.m[3][2] = 50.0f - wall + 0.7f;
    spot.set_local_transform(turned);
    spot.update_world_transform();
    spot.derive();
    LightVolume volume(-100.0f, 0.0f);
    const Vector3 light = Vector3::transform(spot.world_position(), camera.view_matrix());
    Matrix4 to_world = camera.view_matrix();
    to_world.invert();
    const float edge = std::cos(0.5f * 60.0f * 3.14159265f / 180.0f);
    const float spread = std::tan(0.5f * 60.0f * 3.14159265f / 180.0f);
    expect_colors({&spot}, &volume, true, [&](const Vector3& at) {
        const Vector3 out = (at - light).normalized();
        const float lit = shade(light, 1.0f, at) * std::clamp((out.z - edge) / (1.0f - edge), 0.0f, 1.0f);
        // Across the picture, in the light's space: its x is the world's y.
        const Vector3 from_light = Vector3::transform(at, to_world) - spot.world_position();
        const float across = from_light.y / (-from_light.z * spread);
        if (lit > 2.0f / 255.0f && (std::abs(across) < 0.35f || std::abs(across) > 0.8f)) return Vector3{-1.0f, 0.0f, 0.0f};
        return across < 0.0f ? Vector3{lit, 0.0f, 0.0f} : Vector3{0.0f, 0.0f, lit};
    });
}

TEST_F(VolumeDrawingTest, ASpecularOmniLightAddsAHighlightOfTheSpecularChannel) {
    // Grey highlights of glossiness 30/255 (exponent 1 + 127 x 30/255).
    pass_attributes = "specular_texture='specular'";
    specular = 0x1E808080;
    Light lamp;
    lamp.set_properties("omni|specular");
    lamp.set_color({1.0f, 1.0f, 1.0f});
    lamp.set_far_range(0.45f);
    lamp.set_local_position({0.1f, -0.05f, 50.0f - wall + 0.3f});
    lamp.update_world_transform();
    lamp.derive();
    LightVolume volume(-100.0f, 100.0f);
    const Vector3 light = Vector3::transform(lamp.world_position(), camera.view_matrix());
    expect_lit(lamp, &volume, false, [&](const Vector3& at) {
        const Vector3 l = (light - at).normalized();
        const Vector3 h = (l + (at * -1.0f).normalized()).normalized();
        const float fading = std::max(1.0f - (light - at).length() / 0.45f, 0.0f);
        const float highlight = 128.0f / 255.0f * std::pow(std::max(-h.z, 0.0f), 1.0f + 127.0f * 30.0f / 255.0f);
        return shade(light, 0.45f, at) + (l.z < 0.0f ? highlight * fading : 0.0f);
    });
}

TEST_F(VolumeDrawingTest, AnOmniLightsCubeTextureColoursItByDirection) {
    // Red towards the world's -z (the wall), green towards +x, blue towards
    // -x; the faces blend near the cube's edges, not judged.
    std::array<ImageDataProducer, 6> faces{deferred_cube_face(0xFF00FF00), deferred_cube_face(0xFF0000FF), deferred_cube_face(0xFFFFFFFF),
                                           deferred_cube_face(0xFFFFFFFF), deferred_cube_face(0xFFFFFFFF), deferred_cube_face(0xFFFF0000)};
    CubicTexture cube({&faces[0], &faces[1], &faces[2], &faces[3], &faces[4], &faces[5]});
    Light lamp;
    lamp.set_properties("omni");
    lamp.set_color({1.0f, 1.0f, 1.0f});
    lamp.set_far_range(0.6f);
    lamp.set_local_position({0.0f, 0.0f, 50.0f - wall + 0.3f});
    lamp.set_projection_texture(&cube);
    lamp.update_world_transform();
    lamp.derive();
    LightVolume volume(-100.0f, 100.0f);
    const Vector3 light = Vector3::transform(lamp.world_position(), camera.view_matrix());
    Matrix4 to_world = camera.view_matrix();
    to_world.invert();
    expect_colors({&lamp}, &volume, false, [&](const Vector3& at) {
        const float lit = shade(light, 0.6f, at);
        const Vector3 out = Vector3::transform(at, to_world) - lamp.world_position();
        const float side_ways = std::abs(out.x) - std::abs(out.z);
        if (lit > 2.0f / 255.0f && (std::abs(side_ways) < 0.08f || std::abs(out.y) > std::abs(out.z) - 0.08f))
            return Vector3{-1.0f, 0.0f, 0.0f};
        if (side_ways < 0.0f) return Vector3{lit, 0.0f, 0.0f};
        return out.x > 0.0f ? Vector3{0.0f, lit, 0.0f} : Vector3{0.0f, 0.0f, lit};
    });
}

TEST_F(VolumeDrawingTest, AnOmniLightSeenFromOutsideItsVolumeFromTheGeometryFile) {
    // The volume box as a model file's "omni"; the wall and the lamp more
    // than 5 units beyond the camera plus the lamp's range: the volume's
    // near faces are drawn, where they lie in front of the wall.
    ObjectDatabase file;
    auto* vertices = new InterleavedArchiveGP;
    vertices->set_name(script::idstring("volume_vertices"));
    std::vector<float> corners;
    for (int i = 0; i < 8; ++i) corners.insert(corners.end(), {(i & 1) ? 100.0f : -100.0f, (i & 2) ? 100.0f : -100.0f, (i & 4) ? 100.0f : -100.0f});
    vertices->set_vertices({{StreamFormat::float3, StreamUsage::position}}, 8, corners.data());
    auto* triangles = new TopologyArchiveIP;
    triangles->set_name(script::idstring("volume_indices"));
    triangles->set_indices(3, LightVolume::outward);
    auto* material = new Material(script::idstring("volume"));
    auto* group = new MaterialGroup;
    group->materials = {material};
    auto* model = new Model;
    model->set_name(script::idstring("omni"));
    IndexedRenderAtom atom;
    atom.geometry = {vertices};
    atom.indices = triangles;
    atom.primitive_count = 12;
    atom.vertex_count = 8;
    model->set_groups({atom}, group, {0});
    for (PersistentObject* object : std::initializer_list<PersistentObject*>{vertices, triangles, material, group, model})
        file.add(object);
    Archive out = growable_archive("volumes.torvan");
    file.save_content(out);
    files.data.write("volumes.torvan", bytes_of(out));
    pass_attributes = "geometry_file='volumes.torvan' omni_geometry='omni'";

    depth = 9.0f;
    side = 32;
    Light lamp;
    lamp.set_properties("omni");
    lamp.set_color({1.0f, 1.0f, 1.0f});
    lamp.set_far_range(2.0f);
    lamp.set_local_position({0.6f, -0.4f, 50.0f - depth + 1.0f});
    lamp.update_world_transform();
    lamp.derive();
    ASSERT_FALSE(tg::DeferredShadingModifier::camera_inside(lamp, camera));
    const Vector3 light = Vector3::transform(lamp.world_position(), camera.view_matrix());
    expect_lit(lamp, nullptr, false, [&](const Vector3& at) { return shade(light, 2.0f, at); });
}

TEST_F(VolumeDrawingTest, WithTheDepthBoundsCapabilityAVolumeSkipsWhatLiesBeyondTheLightsReach) {
    // The bounds reach from the nearest depth to that of the light's
    // farthest reach (its view depth plus its range); the picture stays
    // the light's, whether the card has the test or not.
    StatsBlock caps;
    caps.set_bool_at(caps.add_value(script::idstring("nv_depth_bound"), StatsBlock::kind_boolean), true);
    environment.render_caps = &caps;
    Light lamp;
    lamp.set_properties("omni");
    lamp.set_color({1.0f, 1.0f, 1.0f});
    lamp.set_far_range(0.6f);
    lamp.set_local_position({0.15f, 0.1f, 50.0f - wall + 0.4f});
    lamp.update_world_transform();
    lamp.derive();
    LightVolume volume(-100.0f, 100.0f);
    const Vector3 light = Vector3::transform(lamp.world_position(), camera.view_matrix());
    expect_lit(lamp, &volume, false, [&](const Vector3& at) { return shade(light, 0.6f, at); });
    environment.render_caps = nullptr;
    const RasterizerStates& states = volume.model.shader_parameters(0).states;
    const float reach = light.z + 0.6f;
    const Matrix4& p = camera.projection_matrix();
    EXPECT_TRUE(states.depth_bounds);
    EXPECT_EQ(states.depth_low, 0.0f);
    EXPECT_NEAR(states.depth_high, (reach * p.m[2][2] + p.m[3][2]) / reach, 1e-6f);
    EXPECT_LT(states.depth_high, 1.0f);
}

}  // namespace
}  // namespace kvr::test
