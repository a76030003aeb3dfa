// The image passes and their geometries.
#include "render/lighting/modifiers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "render/lighting/lighting_test_support.h"
#include "render/material.h"
#include "render/model/model.h"
#include "render/render_test_support.h"
#include "scene/camera.h"

namespace kvr::test {
namespace {

using script::idstring;
using PassTest = LightingTest;

TEST_F(PassTest, TheSquareSamplesTheViewportsRectangleWithAHalfTexelOffset) {
    tg::SquareGeometry square;
    FixedTexture texture({format_a8r8g8b8, 4, 8});
    square.set_texture(Material::diffuse_texture, 0, &texture);
    RenderTemplate shader(idstring("t"), 0);
    square.set_render_template(&shader);
    device.set_viewport(0.0f, 0.0f, 0.5f, 0.5f);
    square.render(&device);
    EXPECT_FLOAT_EQ(square.coordinates(0, 2).x, 0.125f);
    EXPECT_FLOAT_EQ(square.coordinates(0, 2).y, 0.0625f);
    EXPECT_FLOAT_EQ(square.coordinates(0, 1).x, 1.0f + 0.125f);
    EXPECT_FLOAT_EQ(square.coordinates(0, 0).y, 1.0f + 0.0625f);
    // Another viewport moves them.
    const std::uint32_t version = square.geometry.version;
    device.set_viewport(0.5f, 0.5f, 0.5f, 0.5f);
    square.render(&device);
    EXPECT_GT(square.geometry.version, version);
    EXPECT_FLOAT_EQ(square.coordinates(0, 2).x, 0.5f + 0.125f);
    // A set no binding drives stays at 0.
    EXPECT_EQ(square.coordinates(3, 2).x, 0.0f);
    EXPECT_EQ(square.coordinates(3, 2).y, 0.0f);

    // A channel without a binding answers the material's texture.
    Material material;
    FixedTexture bump({format_a8r8g8b8, 2, 2});
    material.textures[Material::bump_normal_texture] = &bump;
    tg::SquareGeometry textured(&material);
    EXPECT_EQ(textured.texture(Material::bump_normal_texture), &bump);
    EXPECT_EQ(square.texture(Material::bump_normal_texture), nullptr);
}

// A pass over the whole frame, drawn on the card (offscreen), leaves the
// depth buffer to the scene: what the scene draws after it (decals, halos)
// is still tested against the scene's own depth.
class SquareOnCard : public LightingTest {
protected:
    SquareOnCard() {
        drawing.set_resolution(16, 16);
        drawing.set_windowed(true);
        device.set_drawing(true);
        device.set_immediate_mode(true);
        // A template of no shader of its own: the card draws it plain.
        files.data.write("plain_template.xml", R"(<render_templates>
  <template name="plain"><technique name="default"><method/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("plain_template.xml");
    }
    ~SquareOnCard() override {
        RenderMethodLibrary::instance().unload_render_templates("plain_template.xml");
    }

    // Draws nothing where it passes the depth test: black over the frame.
    struct Blackout final : ShaderParameterSource, RasterizerSPConfigurable {
        Blackout() {
            states.depth_mode = 1;
            states.source_blend = 0;
            states.dest_blend = 0;
        }
        RasterizerSP* rasterizer_sp() override { return this; }
    };

    wd3d::D3DRenderDeviceParameters drawing;
};

TEST_F(SquareOnCard, APassOverTheFrameNeitherTestsNorWritesDepth) {
    ASSERT_TRUE(device.set_mode(drawing)) << device.drawing_error();
    const RenderTemplate* shader = RenderMethodLibrary::instance().find(idstring("plain"));
    ASSERT_NE(shader, nullptr);
    tg::SquareGeometry square;
    square.set_render_template(shader);
    // Clip space, far behind the square's own depth of 0.
    PointGeometry behind({{-1, -3, 0.8f}, {3, 1, 0.8f}, {-1, 1, 0.8f}});
    Blackout black;
    RenderAtom atom;
    atom.render_template = shader;
    atom.primitive_kind = primitive_triangle_list;
    atom.primitive_count = 1;
    atom.geometry = {&behind};
    atom.parameters = &black;

    device.begin_scene();
    device.set_clear_color(0xFFFF0000u);
    device.clear(3);
    square.render(&device);  // white over the frame
    device.render_atom(atom);
    device.end_scene();

    std::vector<std::uint32_t> read(16 * 16);
    ASSERT_TRUE(device.read_render_target(nullptr, read.data()));
    int black_pixels = 0;
    for (const std::uint32_t pixel : read) black_pixels += (pixel & 0xFFFFFFu) == 0 ? 1 : 0;
    EXPECT_EQ(black_pixels, 16 * 16) << std::hex << read[0];
}

TEST_F(PassTest, TheClipperFillsBelowAPolylineOfTwoPointsOrMore) {
    device.set_immediate_mode(true);
    tg::ClipperGeometry clipper;
    clipper.set_render_template(RenderMethodLibrary::instance().find(idstring("Tint")));
    clipper.add_point({-1, 0, 0});
    clipper.render(&device);
    EXPECT_TRUE(draws().empty());
    clipper.add_point({0, 0.5f, 0});
    clipper.add_point({1, 0, 0});
    clipper.render(&device);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0]->primitive_count, 4);
    std::vector<float> vertices(18);
    clipper.geometry.write_vertices(vertices.data(), 0, 6);
    EXPECT_EQ(vertices[3 * 3 + 1], -1.0f);  // point 1's lower vertex
    clipper.clear();
    clipper.render(&device);
    EXPECT_EQ(draws().size(), 1u);
}

TEST_F(PassTest, TheFilterBakesItsTapsAndTellsItsResolutions) {
    auto generator = generator_of(R"(<post_processor>
  <filters><filter name="cross"><render_template name="Blur4"/>
    <sample x_offset="-1" y_offset="0" weight="0.25"/><sample x_offset="1" y_offset="0" weight="0.25"/>
    <sample x_offset="0" y_offset="-1" weight="0.25"/><sample x_offset="0" y_offset="1" weight="0.25"/>
  </filter></filters>
  <effect name="blur">
    <render_target name="source" width="256" height="128"/>
    <render_target name="out" width="64" height="64"/>
    <texture_filter src="source" filter="cross" dst="out"/>
    <texture_filter src="source" filter="cross" bake_filter_taps="false"/>
    <texture_filter src="source" filter="none"/>
  </effect>
</post_processor>)");
    auto* handle = generator->create_effect_instance(idstring("blur"), nullptr);
    auto& baked = pass<tg::TextureFilterModifier>(*generator, handle, 0);
    auto& plain = pass<tg::TextureFilterModifier>(*generator, handle, 1);
    auto& lost = pass<tg::TextureFilterModifier>(*generator, handle, 2);
    const float g = 1.0f / 256.0f;
    const float f = 1.0f / 128.0f;
    EXPECT_FLOAT_EQ(baked.geometry.coordinates(0, 2).x - baked.geometry.coordinates(3, 2).x, -g);
    EXPECT_FLOAT_EQ(baked.geometry.coordinates(1, 2).x - baked.geometry.coordinates(3, 2).x, g);
    EXPECT_FLOAT_EQ(baked.geometry.coordinates(2, 2).y - baked.geometry.coordinates(3, 2).y, -2 * f);
    EXPECT_EQ(plain.geometry.coordinates(0, 2).x, plain.geometry.coordinates(3, 2).x);
    EXPECT_EQ(plain.geometry.coordinates(0, 2).y, plain.geometry.coordinates(3, 2).y);
    // The filter's template stands in for the pass's missing one.
    EXPECT_EQ(baked.template_name().text(), "Blur4");
    EXPECT_EQ(baked.filter_sp.vector_value(idstring("tap2")), (Vector3{0, -1, 0.25f}));
    EXPECT_EQ(baked.filter_sp.vector_value(idstring("inv_source_resolution")), (Vector3{0.00390625f, 0.0078125f, 0}));
    EXPECT_EQ(baked.filter_sp.vector_value(idstring("inv_dest_resolution")), (Vector3{1 / 64.0f, 1 / 64.0f, 0}));
    EXPECT_EQ(baked.filter_sp.vector3_array(idstring("samples")).size(), 4u);
    EXPECT_EQ(baked.filter_sp.float_value(idstring("weight0")), 0.0f);
    EXPECT_EQ(baked.filter_sp.float_value(idstring("tap0")), 0.0f);
    EXPECT_EQ(baked.filter_sp.value_kind(idstring("src_texture")), custom_kind::texture);
    EXPECT_EQ(tg::TextureFilterModifier::FilterCustomSP::find_variable(idstring("src_texture")), 0);
    EXPECT_EQ(tg::TextureFilterModifier::FilterCustomSP::find_variable(idstring("tap0")), -1);
    EXPECT_EQ(baked.filter_sp.value_kind(idstring("other")), custom_kind::not_provided);
    EXPECT_EQ(lost.filter_sp.vector_value(idstring("tap0")), (Vector3{}));
    EXPECT_TRUE(lost.filter_sp.vector3_array(idstring("samples")).empty());

    // A default source set between draws is what the filter reads.
    FixedTexture frame({format_a8r8g8b8, 32, 32});
    handle->setup.default_source = &frame;
    tg::TextureEffectInstanceInterface* const handles[] = {handle};
    generator->render(&device, handles);
    EXPECT_EQ(baked.filter_sp.texture_value(idstring("src_texture")), &frame);
    EXPECT_EQ(baked.geometry.texture(Material::diffuse_texture), &frame);
}

TEST_F(PassTest, TheCombinerBindsTargetsAndTellsTheClipSpaceDepth) {
    auto generator = generator_of(R"(<post_processor><effect name="mix">
  <render_target name="a" width="8" height="8"/>
  <combiner depth="10" diffuse_texture="a" diffuse_texture_2="missing" self_illumination_texture="a"
            opacity_texture="a" bump_normal_texture="a"/>
</effect></post_processor>)");
    FixedTexture fallback({format_a8r8g8b8, 4, 4});
    tg::EffectInstanceSetup setup;
    setup.default_source = &fallback;
    auto* handle = generator->create_effect_instance(idstring("mix"), &setup);
    auto& combiner = pass<tg::CombinerModifier>(*generator, handle, 0);
    EXPECT_EQ(combiner.geometry.texture(Material::diffuse_texture_2), &fallback);
    // The fifth binding has its texture but no coordinate set.
    EXPECT_NE(combiner.geometry.texture(Material::bump_normal_texture), nullptr);
    EXPECT_TRUE(combiner.geometry.bindings.at(Material::bump_normal_texture).coordinate_sets.empty());

    Camera camera;
    camera.set_near_range(1.0f);
    camera.set_far_range(100.0f);
    camera.update_perspective_matrix();
    environment.camera = &camera;
    const Matrix4& p = camera.projection_matrix();
    const float projected = (10.0f * p.m[2][2] + p.m[3][2]) / (10.0f * p.m[2][3]);
    EXPECT_FLOAT_EQ(combiner.depth_sp.float_value(idstring("depth_clip_space")), projected);
    EXPECT_FLOAT_EQ(combiner.depth_sp.float_value(idstring("depth")), 10.0f);
    float bits = 0.0f;
    const std::int32_t state = combiner.depth_sp.state_value(idstring("depth_clip_space_state"));
    std::memcpy(&bits, &state, sizeof bits);
    EXPECT_FLOAT_EQ(bits, projected);
    environment.camera = nullptr;
}

TEST_F(PassTest, TheImageReaderAnswersPixelsOfItsLastRead) {
    auto generator = generator_of(R"(<post_processor><effect name="read">
  <render_target name="depth" width="4" height="2" format="R32"/>
  <render_target name="colour" width="4" height="2" format="A8R8G8B8"/>
  <render_target name="plain" width="4" height="2" format="X8R8G8B8"/>
  <image_reader src="depth"/><image_reader src="colour"/><image_reader src="plain"/><image_reader src="none"/>
</effect></post_processor>)");
    auto* handle = generator->create_effect_instance(idstring("read"), nullptr);
    auto& depth = pass<tg::ImageReaderModifier>(*generator, handle, 0);
    auto& colour = pass<tg::ImageReaderModifier>(*generator, handle, 1);
    auto& plain = pass<tg::ImageReaderModifier>(*generator, handle, 2);
    auto& none = pass<tg::ImageReaderModifier>(*generator, handle, 3);
    ASSERT_EQ(depth.buffer.size(), 32u);
    const float f = 0.75f;
    std::memcpy(depth.buffer.data() + 4 * (1 + 4 * 1), &f, sizeof f);
    const std::uint8_t bgra[4] = {51, 102, 255, 0};
    std::memcpy(colour.buffer.data() + 4 * 2, bgra, sizeof bgra);
    EXPECT_EQ(depth.get_pixel(1, 1), (Vector3{f, f, f}));
    EXPECT_EQ(colour.get_pixel(2, 0), (Vector3{1.0f, 0.4f, 0.2f}));
    EXPECT_EQ(plain.get_pixel(2, 0), (Vector3{}));
    EXPECT_EQ(depth.get_pixel(4, 0), (Vector3{}));
    EXPECT_EQ(none.width(), 0);
    EXPECT_EQ(none.get_pixel(0, 0), (Vector3{}));
    EXPECT_EQ(colour.width(), 4);
    EXPECT_EQ(colour.height(), 2);
}

TEST_F(PassTest, TheModelPassForgetsAModelThatIsGone) {
    auto generator = generator_of(R"(<post_processor><effect name="redraw"><model render_template="Tint"/></effect></post_processor>)");
    auto* handle = generator->create_effect_instance(idstring("redraw"), nullptr);
    auto& redraw = pass<tg::ModelModifier>(*generator, handle, 0);
    device.set_immediate_mode(true);
    PointGeometry points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ListIndices indices({0, 1, 2});
    {
        Model model;
        IndexedRenderAtom atom;
        atom.geometry = {&points};
        atom.indices = &indices;
        atom.primitive_count = 1;
        model.set_render_groups({atom}, {nullptr});
        redraw.geometry.set_model(script::ScriptValue::from_object(&model));
        ASSERT_EQ(redraw.geometry.atoms.size(), 1u);
        redraw.geometry.render(&device);
        EXPECT_EQ(draws().size(), 1u);
    }
    redraw.geometry.render(&device);
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_TRUE(redraw.geometry.atoms.empty());
}

// A texture its owner destroys while passes hold it (the owner's default
// source and destination, and what the passes bound from them) leaves them
// all: the next draw binds nothing of it.
TEST_F(PassTest, ATextureThatGoesLeavesEveryPassThatHeldIt) {
    auto generator = generator_of(R"(<post_processor>
  <filters><filter name="one"><sample x_offset="0" y_offset="0" weight="1"/></filter></filters>
  <effect name="all">
    <texture_filter src="missing" filter="one"/>
    <combiner diffuse_texture="missing"/>
    <model diffuse_texture="missing"/>
  </effect>
</post_processor>)");
    auto frame = std::make_unique<FixedTexture>(TextureFormat{format_a8r8g8b8, 8, 8});
    tg::EffectInstanceSetup setup;
    setup.default_source = frame.get();
    setup.default_destination = frame.get();
    auto* handle = generator->create_effect_instance(idstring("all"), &setup);
    auto& filter = pass<tg::TextureFilterModifier>(*generator, handle, 0);
    auto& combiner = pass<tg::CombinerModifier>(*generator, handle, 1);
    auto& model = pass<tg::ModelModifier>(*generator, handle, 2);
    ASSERT_EQ(filter.current_source, frame.get());
    ASSERT_EQ(combiner.geometry.texture(Material::diffuse_texture), frame.get());
    ASSERT_EQ(model.geometry.texture(Material::diffuse_texture), frame.get());

    frame.reset();
    EXPECT_EQ(handle->setup.default_source, nullptr);
    EXPECT_EQ(handle->setup.default_destination, nullptr);
    EXPECT_EQ(filter.current_source, nullptr);
    EXPECT_EQ(filter.geometry.texture(Material::diffuse_texture), nullptr);
    EXPECT_EQ(filter.filter_sp.vector_value(idstring("inv_source_resolution")), (Vector3{}));
    EXPECT_EQ(combiner.geometry.texture(Material::diffuse_texture), nullptr);
    EXPECT_EQ(model.geometry.texture(Material::diffuse_texture), nullptr);
    tg::TextureEffectInstanceInterface* const handles[] = {handle};
    generator->render(&device, handles);
    EXPECT_EQ(filter.current_source, nullptr);
}

}  // namespace
}  // namespace kvr::test
