// The patch renderers' view frames and which models a patch sees.
#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

#include "render/lighting/radiosity_generator.h"
#include "render/material.h"
#include "render/model/model_test_support.h"
#include "scene/light.h"
#include "script/libraries/script_vector.h"
#include "script/library_helper.h"
#include "script/script_error.h"
#include "xml/xml_file_support.h"

namespace kvr::test {
namespace {

using script::idstring;

std::vector<float> rows_of(const Matrix4& matrix) {
    std::vector<float> values;
    for (const auto& row : matrix.m) values.insert(values.end(), std::begin(row), std::end(row));
    return values;
}

TEST(RadiosityLookAt, RowsAreSideUpAndBackwards) {
    struct Case {
        Vector3 origin, direction, up;
        std::vector<float> rows;
    };
    const Case cases[] = {
        // Along +X with Z up: the side is f x u = -Y.
        {{0, 0, 0}, {2, 0, 0}, {0, 0, 1}, {0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
        // From an origin, with an up hint that leans into the view.
        {{1, 1, 1}, {1, 1, 3}, {3, 0, 5}, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        // Looking along the up hint: no up, no side.
        {{0, 0, 0}, {0, 0, 4}, {0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows_of(RadiosityGenerator::look_at(c.origin, c.direction, c.up)), c.rows);
}

class RadiosityRendererTest : public ModelTest {
protected:
    RadiosityGenerator generator{&device, false};
    Model box;
};

TEST_F(RadiosityRendererTest, EachRendererHasItsLensesAndTheNewestServesTheShaders) {
    generator.add_lightmap_model(&box, 0, 0.0f, 0.8f, 0, 2, 2, false, false, false, idstring(), idstring());
    RadiosityGenerator::RadiosityCustomSP& source = generator.models()[0]->shader_parameters;
    struct Case {
        const char* name;
        float fov, far, aspect;
        bool underlay_camera;
    };
    const float default_aspect = Camera().aspect();
    const Case cases[] = {
        {"hemisphere", 3.1398473f, 100000.0f, default_aspect, false},
        {"hemicube", 1.5707964f, 10000.0f, 1.0f, true},
        {"cubemap", 1.5707964f, 100000.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        generator.set_renderer(idstring(c.name));
        RadiosityGenerator::Renderer& renderer = *generator.renderer();
        const Camera& a = renderer.camera_a;
        EXPECT_EQ(RadiosityGenerator::RadiosityCustomSP::current_camera, &a) << c.name;
        EXPECT_NEAR(a.fov_radians(), c.fov, 1e-6f) << c.name;
        EXPECT_EQ(a.aspect(), c.aspect) << c.name;
        EXPECT_EQ(a.width_multiplier(), 1.0f);
        EXPECT_EQ(source.float_value(idstring("near_plane")), 1.0f) << c.name;
        EXPECT_EQ(source.float_value(idstring("far_plane")), c.far) << c.name;
        Camera& b = renderer.underlay_camera();
        EXPECT_EQ(&b != &a, c.underlay_camera) << c.name;
        if (c.underlay_camera) {
            EXPECT_EQ(b.near_range(), 10.0f);
            EXPECT_EQ(b.far_range(), 400000.0f);
            EXPECT_NEAR(b.fov_radians(), c.fov, 1e-6f);
            EXPECT_EQ(b.local_position(), Vector3());
        }
    }
    // With the renderer gone the sources read no camera.
    generator.set_renderer(idstring());
    EXPECT_EQ(RadiosityGenerator::RadiosityCustomSP::current_camera, nullptr);
    EXPECT_EQ(source.float_value(idstring("far_plane")), 0.0f);
}

// The hemicube's last view is its fourth side, look_at (0, -r1, -r2) of the
// front frame; the front's up hint is Z only for normals close to +-X.
TEST_F(RadiosityRendererTest, TheHemicubeTakesZAsUpHintOnlyForNormalsCloseToX) {
    generator.set_renderer(idstring("hemicube"));
    generator.set_render_resolution(64);
    auto& renderer = *generator.renderer();
    EXPECT_EQ(renderer.render_target()->format().width, 128);
    struct Case {
        Vector3 normal;
        Vector3 up_hint;
    };
    // Close: every component of (|x| - 1, |y|, |z|) within 0.1.
    const Case cases[] = {{{-0.95f, 0.05f, 0.1f}, {0, 0, 1}},
                          {{0.95f, 0.2f, 0.1f}, {1, 0, 0}},
                          {{0.85f, 0.05f, 0.1f}, {1, 0, 0}},
                          {{0, 0, 1}, {1, 0, 0}}};
    for (const Case& c : cases) {
        RadiosityGenerator::Patch patch;
        patch.position = {5, 6, 7};
        patch.normal = c.normal;
        renderer.render(&device, patch);
        const Matrix4 front = RadiosityGenerator::look_at({}, c.normal, c.up_hint);
        const Vector3 r1{-front.m[1][0], -front.m[1][1], -front.m[1][2]};
        const Vector3 r2{-front.m[2][0], -front.m[2][1], -front.m[2][2]};
        const Matrix4 last = RadiosityGenerator::look_at({}, r1, r2);
        const Matrix4& a = renderer.camera_a.local_transform();
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(a.m[row][column], last.m[row][column], 1e-6f) << row << column;
        EXPECT_EQ(renderer.camera_a.local_position(), patch.position);
        EXPECT_EQ(renderer.underlay_camera().local_position(), Vector3())
            << "underlays are seen from the origin";
        EXPECT_EQ(device.viewport_or_whole(), (std::array<float, 4>{0, 0, 1, 1})) << "the whole target again";
    }
    EXPECT_EQ(RadiosityGenerator::RadiosityCustomSP::clip_offset, Vector3(0, -1, 0));
    RadiosityGenerator::RadiosityCustomSP::clip_offset = {};
    RadiosityGenerator::RadiosityCustomSP::clip_scale = {};
}

TEST_F(RadiosityRendererTest, AResolutionNoTargetCanHaveIsRefusedAndChangesNothing) {
    generator.set_renderer(idstring("hemicube"));
    generator.set_render_resolution(64);
    Texture* const target = generator.renderer()->render_target();
    for (const std::int32_t side : {-1, RadiosityGenerator::max_render_resolution + 1, 1 << 30, 2147483647}) {
        EXPECT_THROW(generator.set_render_resolution(side), script::TSError) << side;
        EXPECT_EQ(generator.renderer()->render_target(), target) << side;
        EXPECT_EQ(target->format().width, 128) << side;
    }
    generator.set_render_resolution(RadiosityGenerator::max_render_resolution);
    EXPECT_EQ(generator.renderer()->render_target()->format().width,
              2 * RadiosityGenerator::max_render_resolution);
}

TEST_F(RadiosityRendererTest, AnEmptyOrInvalidPatchRangeChangesNothing) {
    generator.set_renderer(idstring("hemisphere"));
    for (const auto& [first, end, bounce] :
         {std::tuple{5, 5, 0}, std::tuple{0, 3, 2}, std::tuple{-1, 0, 2}}) {
        generator.render_patch(first, end, bounce);
        EXPECT_EQ(generator.last_bounce(), 0);
    }
    EXPECT_FALSE(device.immediate_mode());
    EXPECT_FALSE(device.culling_disabled());
}

TEST(AmbientCubeSide, ADevelopedTexelGivesItsChannelsOver255) {
    const Color side = RadiosityGenerator::ambient_side_colour(0xFF804020u);
    EXPECT_FLOAT_EQ(side.r, 0.5019608f);
    EXPECT_FLOAT_EQ(side.g, 0.2509804f);
    EXPECT_FLOAT_EQ(side.b, 0.1254902f);
    EXPECT_FLOAT_EQ(side.a, 1.0f);
}

TEST_F(RadiosityRendererTest, AmbientCubesPutTheModelsAndTheDeviceBack) {
    Material material;
    box.set_render_groups({IndexedRenderAtom{}}, {&material});
    box.set_render_template(idstring("own"), idstring());
    box.set_visibility(false);
    generator.add_lightmap_model(&box, 0, 2.0f, 0.8f, 0, 2, 2, false, false, false, idstring(), idstring());
    generator.set_renderer(idstring("hemisphere"));
    generator.set_render_resolution(4);
    Light light;
    light.set_ambient_cube_color(1, {0.25f, 0.5f, 0.75f, 1.0f});
    script::ScriptVector lights(false);
    lights.push_back(light.make_value());
    // Without a developer the generation stops at the first side.
    for (const script::ArgumentList& call :
         {script::ArgumentList{}, script::ArgumentList{lights.make_value()}}) {
        generator.generate_ambient_cubes(call);
        EXPECT_EQ(box.render_template(idstring(), true), idstring("own"));
        EXPECT_FALSE(box.visibility());
        EXPECT_FALSE(box.always_render());
        EXPECT_EQ(
            box.shader_parameters(0).combiner ? box.shader_parameters(0).combiner->sources().size() : 1u, 1u)
            << "the record's source is taken off again";
        EXPECT_FALSE(device.immediate_mode());
        EXPECT_FALSE(device.culling_disabled());
        EXPECT_FALSE(device.layer_callbacks_disabled());
        EXPECT_EQ(generator.last_bounce(), 0);
    }
    EXPECT_EQ(light.ambient_cube_color(1).g, 0.5f);

    // Anything but a light in the list is refused before any change.
    lights.push_back(script::ScriptValue::from_number(3));
    EXPECT_THROW(generator.generate_ambient_cubes({lights.make_value()}), script::TSError);
    EXPECT_EQ(box.render_template(idstring(), true), idstring("own"));
}

TEST_F(RadiosityRendererTest, ModelsDeletedSinceTheyWereAddedTakeNoPart) {
    // Scripts add any model, a unit's among them, and may delete the unit
    // between two steps of a bake.
    auto* lit = new Model;
    lit->set_name(idstring("lit"));
    auto* underlay = new Model;
    generator.add_lightmap_model(&box, 0, 0.0f, 0.8f, 0, 2, 2, false, false, false, idstring(), idstring());
    generator.add_lightmap_model(lit, 1, 0.0f, 0.8f, 0, 2, 2, false, false, false, idstring(), idstring());
    generator.add_underlay_model(underlay, 1.0f, idstring());
    script::dispose(lit);
    script::dispose(underlay);
    script::safe_point();

    generator.set_renderer(idstring("hemisphere"));
    generator.set_render_resolution(4);
    Light light;
    script::ScriptVector lights(false);
    lights.push_back(light.make_value());
    generator.generate_ambient_cubes({lights.make_value()});
    EXPECT_FALSE(box.always_render()) << "the live model is put back";
    EXPECT_FALSE(generator.setup_model(1, true));
    EXPECT_EQ(generator.energy_file_name(*generator.models()[1], "bake/"), "bake/1_lit_energy.raw");
}

TEST_F(RadiosityRendererTest, TheDebugViewShowsATargetUntilThatTargetGoes) {
    XMLFiles files;
    generator.set_debug_view("renderer_target");
    EXPECT_EQ(generator.debug_texture(), nullptr) << "no renderer";
    generator.set_renderer(idstring("hemisphere"));
    generator.set_debug_view("renderer_target");
    EXPECT_EQ(generator.debug_texture(), generator.renderer()->render_target());
    generator.set_debug_average_luminance_index(0);
    ASSERT_NE(generator.debug_texture(), nullptr);
    EXPECT_EQ(generator.debug_texture()->format(), (TextureFormat{format_a32b32g32r32f, 128, 128}));
    for (const char* unchanged : {"average_luminance!", ""}) {
        generator.set_debug_view(unchanged);
        EXPECT_EQ(generator.debug_texture(), generator.reduction_chain()[0].get());
    }
    generator.set_debug_average_luminance_index(7);  // past the chain
    EXPECT_EQ(generator.debug_texture(), generator.reduction_chain()[0].get());

    // A float target: the file is made and stays empty.
    generator.save_debug_view("view.tga");
    EXPECT_TRUE(files.exists("view.tga"));
    EXPECT_EQ(files.data.read("view.tga"), "");

    // New targets drop the shown one; "lightmap" shows nothing.
    generator.set_render_resolution(16);
    EXPECT_EQ(generator.debug_texture(), nullptr);
    generator.set_debug_view("renderer_target");
    generator.set_debug_view("lightmap");
    EXPECT_EQ(generator.debug_texture(), nullptr);
    generator.save_debug_view("none.tga");
    EXPECT_FALSE(files.exists("none.tga"));
}

class RadiosityVisibilityTest : public ModelTest {
protected:
    RadiosityVisibilityTest() {
        const char* names[] = {"crate", "lamp", "mirror"};
        for (std::size_t i = 0; i < 3; ++i) {
            models[i].set_name(idstring(names[i]));
            generator.add_lightmap_model(&models[i], static_cast<std::int32_t>(i), 0.0f, 0.8f, 0, 2, 2, false,
                                         false, i > 0, idstring(i == 0 ? "wall|mirror" : ""),
                                         idstring(i == 2 ? "lamp" : ""));
        }
    }
    RadiosityGenerator generator{&device, false};
    Model models[3];
};

TEST_F(RadiosityVisibilityTest, RestrictedModelsShowOnlyToReceiversThatIncludeThem) {
    const auto& crate = *generator.models()[0];
    const auto& lamp = *generator.models()[1];
    const auto& mirror = *generator.models()[2];
    struct Case {
        const char* seen;
        const RadiosityGenerator::StaticModel& receiver;
        bool visible;
    };
    const Case cases[] = {
        {"floor", crate, true},   {"wall", crate, false},  {"lamp", crate, false},
        {"mirror", crate, false}, {"lamp", mirror, true},  {"mirror", mirror, true},
        {"lamp", lamp, true},     {"mirror", lamp, false}, {"crate", lamp, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(generator.sees_model(idstring(c.seen), c.receiver), c.visible)
            << c.seen << " from " << c.receiver.name.text();
}

}  // namespace
}  // namespace kvr::test
