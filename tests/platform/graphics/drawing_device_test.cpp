// The drawing device: clears, viewports, shading, textures, lines, depth,
// shader libraries and lights (drawing_test_support.h says how pictures are
// compared).
// The reference images lie under TORVAN_TEST_DATA "/render/drawing/".
#include "drawing_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "render/atlas_sub_texture.h"
#include "render/custom_sp.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/device_handlers.h"
#include "render/d3d9/graphics_layer.h"
#include "render/d3d9/shader_library.h"
#include "render/image.h"
#include "render/image_files.h"
#include "render/line_object_3d.h"
#include "render/material.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/model.h"
#include "render/model/topology_ip.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "render/rendering_environment.h"
#include "render/shader_parameter_source.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "support/record_bytes.h"
#include "utility/files/Archive.h"
#include "xml/xml_file_support.h"

namespace kvr::wd3d {
namespace {

using script::idstring;
using test_drawing::DrawingDeviceTest;
using test_drawing::Parameters;
using test_drawing::Vertices;
using test_drawing::quad;
using test_drawing::side;

TEST_F(DrawingDeviceTest, ClearsTheViewportWithTheClearColour) {
    start();
    begin(0xFF336699);
    const std::vector<std::uint32_t> read = pixels();
    EXPECT_EQ(std::count(read.begin(), read.end(), 0xFF336699u), side * side);
    EXPECT_FALSE(device.card_description().empty());
}

TEST_F(DrawingDeviceTest, DrawsAFlatShadedTriangle) {
    start();
    Vertices triangle({{-0.8f, -0.8f, 0.5f, 0xFF20C040, 0, 0},
                       {0.8f, -0.8f, 0.5f, 0xFF20C040, 0, 0},
                       {0.0f, 0.8f, 0.5f, 0xFF20C040, 0, 0}});
    begin(0xFF000000);
    draw(triangle);
    const std::vector<std::uint32_t> read = pixels();
    // The apex is at the top: the top row is empty, the bottom row green.
    EXPECT_EQ(read[side / 2], 0xFF000000u);
    EXPECT_EQ(read[static_cast<std::size_t>(side - 8) * side + side / 2], 0xFF20C040u);
    expect_picture(read, "triangle");
}

TEST_F(DrawingDeviceTest, TexturesAQuadWithTheCheckerBoard) {
    CheckerTextureProducer checker;
    SimpleTexture texture(&checker);
    Parameters with;
    with.diffuse = &texture;
    start();
    Vertices square(quad(-0.75f, -0.75f, 0.75f, 0.75f, 0.5f, 0xFFFFFFFF));
    begin(0xFF202020);
    draw(square, "Diffuse", &with);
    expect_picture(pixels(), "checker_quad");
    EXPECT_EQ(device.texture_count(), 1);
}

// A region of an atlas page draws its page: whoever draws it addresses the
// region through its offset and scale.
TEST_F(DrawingDeviceTest, AnAtlasRegionDrawsItsPage) {
    CheckerTextureProducer checker;
    SimpleTexture page(&checker);
    AtlasEntry entry;
    entry.uv_scale = {0.5f, 0.5f};
    AtlasSubTexture region(idstring("region"), &page, entry);
    Parameters with;
    with.diffuse = &region;
    start();
    Vertices square(quad(-0.75f, -0.75f, 0.75f, 0.75f, 0.5f, 0xFFFFFFFF));
    begin(0xFF202020);
    draw(square, "Diffuse", &with);
    expect_picture(pixels(), "checker_quad");
}

TEST_F(DrawingDeviceTest, PulseDrawsTheDiffusePictureTimesTheGlowOfItsParameters) {
    files.data.write("pulse_templates.xml", R"(<render_templates>
  <template name="Pulse"><technique name="default"><method/></technique></template>
</render_templates>)");
    RenderMethodLibrary::instance().load_render_templates("pulse_templates.xml");
    CheckerTextureProducer checker;
    SimpleTexture texture(&checker);
    struct WithGlow : Parameters {
        CustomShaderParameterSource block;
        CustomSP* parameter_block() override { return &block; }
    } with;
    with.diffuse = &texture;
    with.block.set_float(idstring("glow"), 0.5f);
    start();
    Vertices square(quad(-0.75f, -0.75f, 0.75f, 0.75f, 0.5f, 0xFFFFFFFF));
    begin(0xFF000000);
    draw(square, "Diffuse", &with);
    const std::vector<std::uint32_t> plain = pixels();
    begin(0xFF000000);
    draw(square, "Pulse", &with);
    const std::vector<std::uint32_t> dimmed = pixels();
    int lit = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        for (const int shift : {0, 8, 16}) {
            const int full = static_cast<int>((plain[i] >> shift) & 0xFF);
            EXPECT_NEAR(static_cast<int>((dimmed[i] >> shift) & 0xFF), full / 2, 1) << "pixel " << i;
            if (full > 0) ++lit;
        }
    }
    EXPECT_GT(lit, 0);
    RenderMethodLibrary::instance().unload_render_templates("pulse_templates.xml");
}

// "Lightmapped" draws Diffuse times twice its lightmap's texel. Drawn
// without parameters after an atom that had them, it draws as Diffuse: a
// pass's own uniforms do not keep the last atom's values.
TEST_F(DrawingDeviceTest, LightmappedDrawsDiffuseUnderItsLightmapAndAsDiffuseWithoutOne) {
    files.data.write("lightmapped_templates.xml", R"(<render_templates>
  <template name="Lightmapped"><technique name="default"><method/></technique></template>
</render_templates>)");
    RenderMethodLibrary::instance().load_render_templates("lightmapped_templates.xml");
    CheckerTextureProducer checker;
    SimpleTexture texture(&checker);
    Image quarter;
    quarter.format = {format_a8r8g8b8, 1, 1};
    quarter.bytes = {0x40, 0x40, 0x40, 0xFF};
    ImageDataProducer producer(std::move(quarter));
    SimpleTexture lightmap(&producer);
    struct WithLightmap : Parameters {
        CustomShaderParameterSource block;
        CustomSP* parameter_block() override { return &block; }
    } lit;
    lit.diffuse = &texture;
    lit.block.set_texture(idstring("lightmap_texture"), &lightmap);
    lit.block.set_vector(idstring("lightmap_scale"), {1.0f, 1.0f, 0.0f});
    Parameters plain;
    plain.diffuse = &texture;
    start();
    Vertices square(quad(-0.75f, -0.75f, 0.75f, 0.75f, 0.5f, 0xFFFFFFFF));
    const auto drawn = [&](const char* name, Parameters& with) {
        begin(0xFF000000);
        draw(square, name, &with);
        return pixels();
    };
    const std::vector<std::uint32_t> diffuse = drawn("Diffuse", plain);
    const std::vector<std::uint32_t> halved = drawn("Lightmapped", lit);
    const std::vector<std::uint32_t> unmapped = drawn("Lightmapped", plain);
    int lit_channels = 0;
    for (std::size_t i = 0; i < diffuse.size(); ++i) {
        for (const int shift : {0, 8, 16}) {
            const int full = static_cast<int>((diffuse[i] >> shift) & 0xFF);
            EXPECT_NEAR(static_cast<int>((halved[i] >> shift) & 0xFF), full / 2, 1) << "pixel " << i;
            if (full > 0) ++lit_channels;
        }
    }
    EXPECT_GT(lit_channels, 0);
    EXPECT_EQ(unmapped, diffuse);
    RenderMethodLibrary::instance().unload_render_templates("lightmapped_templates.xml");
}

TEST_F(DrawingDeviceTest, DrawsDebugLines) {
    start();
    LineObject3D lines;
    lines.add_line({-0.9f, -0.9f, 0.5f}, {0.9f, 0.9f, 0.5f}, 0xFFFF0000);
    lines.add_line({-0.9f, 0.9f, 0.5f}, {0.9f, -0.9f, 0.5f}, 0xFF00FF00);
    lines.add_line({-0.5f, 0.0f, 0.5f}, {0.5f, 0.0f, 0.5f}, 0xFFFFFF00);
    begin(0xFF000040);
    lines.render(device);
    expect_picture(pixels(), "lines");
}

TEST_F(DrawingDeviceTest, KeepsClearsAndDrawsInsideTheViewport) {
    start();
    Vertices big(quad(-2.0f, -2.0f, 2.0f, 2.0f, 0.5f, 0xFFE0E0E0));
    Vertices small(quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFF0000C0));
    begin(0xFF102030);
    // The right half's lower part, then a rectangle inside it.
    device.set_viewport(0.5f, 0.5f, 0.5f, 0.5f);
    device.set_clear_color(0xFF800000);
    device.clear(1);
    const float rect[4] = {-1.0f, 1.0f, 0.0f, 0.0f};
    device.set_clear_color(0xFF008000);
    device.clear_rect(rect, 1);
    draw(small);
    device.set_viewport(0.0f, 0.0f, 0.25f, 0.25f);
    draw(big);
    const std::vector<std::uint32_t> read = pixels();
    EXPECT_EQ(read[static_cast<std::size_t>(side - 1) * side + side - 1], 0xFF800000u);
    EXPECT_EQ(read[static_cast<std::size_t>(side / 2 + 2) * side + side / 2 + 2], 0xFF008000u);
    EXPECT_EQ(read[0], 0xFFE0E0E0u);
    EXPECT_EQ(read[static_cast<std::size_t>(side / 4) * side + side / 4], 0xFF102030u);
    expect_picture(read, "viewport");
}

TEST_F(DrawingDeviceTest, TestsDepthOnlyWhereTheStatesAskForIt) {
    start();
    Vertices near_quad(quad(-0.6f, -0.6f, 0.2f, 0.2f, 0.2f, 0xFFD02020));
    Vertices far_quad(quad(-0.2f, -0.2f, 0.6f, 0.6f, 0.8f, 0xFF20D020));
    Parameters depth_on;
    Parameters depth_off;
    depth_off.states.depth_mode = 0;
    for (Parameters* far_states : {&depth_on, &depth_off}) {
        begin(0xFF000000);
        draw(near_quad, "GOURAUD", &depth_on);
        draw(far_quad, "GOURAUD", far_states);
        expect_picture(pixels(), far_states == &depth_on ? "depth_on" : "depth_off");
    }
}

// Each draw sends only what differs from what its program and the card
// already hold: values kept per program, states that a clear changes.
TEST_F(DrawingDeviceTest, EachDrawShowsItsOwnValuesAndStatesWhateverCameBefore) {
    struct Tinted : Parameters, LightSP {
        explicit Tinted(std::array<float, 4> rgba) : tint(rgba) {}
        LightSP* light_sp() override { return this; }
        const float* diffuse_color() override { return tint.data(); }
        std::array<float, 4> tint;
    };
    start();
    const auto column = [](int i) { return quad(-1.0f + 0.5f * static_cast<float>(i), -1.0f,
                                                -0.5f + 0.5f * static_cast<float>(i), 1.0f, 0.5f, 0xFFFFFFFF); };
    Vertices columns[4] = {Vertices(column(0)), Vertices(column(1)), Vertices(column(2)), Vertices(column(3))};
    Tinted red({1, 0, 0, 1});
    Tinted green({0, 1, 0, 1});
    Tinted blue({0, 0, 1, 1});
    // The second program between two draws of the first, which then takes
    // back a value it held before.
    const std::pair<const char*, Tinted*> draws[4] = {
        {"GOURAUD", &red}, {"GOURAUD", &green}, {"Diffuse", &blue}, {"GOURAUD", &red}};
    const std::uint32_t expected[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000};
    for (int frame = 0; frame < 2; ++frame) {
        begin(0xFF000000);
        for (int i = 0; i < 4; ++i) draw(columns[i], draws[i].first, draws[i].second);
        const std::vector<std::uint32_t> read = pixels();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(read[static_cast<std::size_t>(side / 2) * side + static_cast<std::size_t>(i * side / 4 + side / 8)],
                      expected[i])
                << "frame " << frame << ", column " << i;
    }

    // Depth tested without writing, in two frames: the clear between them
    // turns depth writes on, and the second frame's near quad must still
    // leave the far one drawn over it.
    Vertices near_quad(quad(-0.6f, -0.6f, 0.2f, 0.2f, 0.2f, 0xFFD02020));
    Vertices far_quad(quad(-0.2f, -0.2f, 0.6f, 0.6f, 0.8f, 0xFF20D020));
    Parameters no_depth_write;
    no_depth_write.states.depth_mode = 1;
    for (int frame = 0; frame < 2; ++frame) {
        begin(0xFF000000);
        draw(near_quad, "GOURAUD", &no_depth_write);
        draw(far_quad, "GOURAUD", &no_depth_write);
        const std::vector<std::uint32_t> read = pixels();
        EXPECT_EQ(read[static_cast<std::size_t>(side / 2) * side + side / 2], 0xFF20D020u) << "frame " << frame;
    }
}

TEST_F(DrawingDeviceTest, DrawsTheSamePictureAfterARebuildAndAModeChange) {
    CheckerTextureProducer checker;
    SimpleTexture texture(&checker);
    Parameters with;
    with.diffuse = &texture;
    start();
    device.acquire_texture(&texture);
    Vertices square(quad(-0.75f, -0.75f, 0.75f, 0.75f, 0.5f, 0xFFFFFFFF));
    auto frame = [&] {
        begin(0xFF202020);
        draw(square, "Diffuse", &with);
        return pixels();
    };
    const std::vector<std::uint32_t> first = frame();
    device.rebuild_resources();
    EXPECT_EQ(frame(), first);
    parameters.set_resolution(32, 48);
    ASSERT_TRUE(device.set_mode(parameters));
    parameters.set_resolution(side, side);
    ASSERT_TRUE(device.set_mode(parameters));
    EXPECT_EQ(frame(), first);
    expect_picture(first, "checker_quad");
}

TEST_F(DrawingDeviceTest, AShaderLibraryArchiveLoadsByNameAndDraws) {
    // The engine's library with its GOURAUD pass renamed to a custom shader
    // that draws in one colour.
    auto engine = engine_shader_library();
    auto red = std::make_unique<D3DShaderPass>();
    red->vertex_source = engine->library->shaders[0]->passes[0]->vertex_source;
    red->fragment_source =
        "#version 330 core\nout vec4 pixel;\nvoid main() { pixel = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    D3DShader solid;
    solid.set_name(idstring("solid_red"));
    solid.passes = {red.get()};
    D3DShaderLibrary library;
    library.set_name(idstring("extra"));
    library.shaders = {&solid};
    Archive out = test::growable_archive("extra.torvan");
    write_shader_library(out, library);
    files.data.write("shaders/extra.torvan", test::bytes_of(out));
    files.data.write("shaders/broken.torvan", std::string("\x01\0\0\0\x33\0\0\0", 8));
    files.data.write("solid_templates.xml", R"(<render_templates>
  <template name="Solid"><technique name="default"><method shader="solid_red"/></technique></template>
</render_templates>)");
    RenderMethodLibrary::instance().load_render_templates("solid_templates.xml");

    start();
    device.load_shader_library("shaders/extra");
    EXPECT_TRUE(device.shader_libraries.is_loaded("SHADERS\\EXTRA"));
    EXPECT_THROW(device.load_shader_library("shaders/broken"), std::runtime_error);
    EXPECT_FALSE(device.shader_libraries.is_loaded("shaders/broken"));
    Vertices triangle(
        {{-1, -1, 0.5f, 0xFF00FF00, 0, 0}, {3, -1, 0.5f, 0xFF00FF00, 0, 0}, {-1, 3, 0.5f, 0xFF00FF00, 0, 0}});
    begin(0xFF000000);
    draw(triangle, "Solid");
    const std::vector<std::uint32_t> read = pixels();
    EXPECT_EQ(std::count(read.begin(), read.end(), 0xFFFF0000u), side * side);
    RenderMethodLibrary::instance().unload_render_templates("solid_templates.xml");
}

TEST_F(DrawingDeviceTest, APassesOwnUniformsComeFromTheAtomsCustomParametersByName) {
    // "light_position" is also an engine array; as a plain vec3 it is the
    // pass's own.
    auto own = std::make_unique<D3DShaderPass>();
    own->vertex_source = R"(#version 330 core
in vec4 position;
void main() { gl_Position = vec4(position.xy, 0.0, 1.0); }
)";
    own->fragment_source = R"(#version 330 core
uniform vec3 light_position;
uniform float strength;
uniform mat4 swap;
out vec4 pixel;
void main() { pixel = vec4((swap * vec4(light_position * strength, 0.0)).xyz, 1.0); }
)";
    load_one_pass_library("custom", "custom_colour", *own, "Custom");

    struct WithBlock : Parameters {
        CustomShaderParameterSource block;
        CustomSP* parameter_block() override { return &block; }
    } with;
    with.block.set_vector(idstring("light_position"), {0.25f, 0.5f, 0.125f});
    with.block.set_float(idstring("strength"), 2.0f);
    // Rows x and y exchanged: red and green swap places.
    Matrix4 swap;
    swap.m[0][0] = swap.m[1][1] = 0.0f;
    swap.m[0][1] = swap.m[1][0] = 1.0f;
    with.block.set_matrix(idstring("swap"), swap);

    start();
    device.load_shader_library("custom");
    Vertices triangle(
        {{-1, -1, 0.5f, 0xFF00FF00, 0, 0}, {3, -1, 0.5f, 0xFF00FF00, 0, 0}, {-1, 3, 0.5f, 0xFF00FF00, 0, 0}});
    begin(0xFF000000);
    draw(triangle, "Custom", &with);
    const std::vector<std::uint32_t> read = pixels();
    // (0.5, 1.0, 0.25) swapped to (1.0, 0.5, 0.25).
    const std::uint32_t pixel = read[static_cast<std::size_t>(side * side / 2 + side / 2)];
    EXPECT_EQ((pixel >> 16) & 0xFF, 255u);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 128, 1);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 64, 1);
    RenderMethodLibrary::instance().unload_render_templates("custom_templates.xml");
}

// A pass's own samplers take the textures its custom parameters give by
// their names, beside the engine's samplers; a name given nothing reads
// white.
TEST_F(DrawingDeviceTest, APassesOwnSamplersTakeTheTexturesNamedInItsParameters) {
    auto own = std::make_unique<D3DShaderPass>();
    own->vertex_source = R"(#version 330 core
in vec4 position;
void main() { gl_Position = vec4(position.xy, 0.0, 1.0); }
)";
    own->fragment_source = R"(#version 330 core
uniform sampler2D diffuse_texture;
uniform sampler2D glow;
uniform sampler2D spare;
out vec4 pixel;
void main() {
    vec2 at = vec2(0.5);
    pixel = vec4(texture(glow, at).r, texture(spare, at).g * 0.5, texture(diffuse_texture, at).b * 0.25, 1.0);
}
)";
    load_one_pass_library("samplers", "own_samplers", *own, "OwnSamplers");

    // Red at 0x80 for "glow"; "spare" is given nothing.
    Image grey;
    grey.format = {format_a8r8g8b8, 1, 1};
    grey.bytes = {0x00, 0x00, 0x80, 0xFF};
    ImageDataProducer producer(std::move(grey));
    SimpleTexture glow(&producer);
    struct WithBlock : Parameters {
        CustomShaderParameterSource block;
        CustomSP* parameter_block() override { return &block; }
    } with;
    with.block.set_texture(idstring("glow"), &glow);

    start();
    device.load_shader_library("samplers");
    Vertices triangle(
        {{-1, -1, 0.5f, 0xFF00FF00, 0, 0}, {3, -1, 0.5f, 0xFF00FF00, 0, 0}, {-1, 3, 0.5f, 0xFF00FF00, 0, 0}});
    begin(0xFF000000);
    draw(triangle, "OwnSamplers", &with);
    const std::vector<std::uint32_t> read = pixels();
    const std::uint32_t pixel = read[static_cast<std::size_t>(side * side / 2 + side / 2)];
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 0x80, 1) << "glow";
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 128, 1) << "spare: white";
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 64, 1) << "the engine's sampler: white";
    RenderMethodLibrary::instance().unload_render_templates("samplers_templates.xml");
}

TEST_F(DrawingDeviceTest, TheEngineLibraryReadsBackFromItsArchive) {
    auto engine = engine_shader_library();
    Archive out = test::growable_archive("engine.torvan");
    write_shader_library(out, *engine->library);
    Archive in = test::archive_over(test::bytes_of(out), "engine.torvan");
    const auto read = read_shader_library(in);
    ASSERT_EQ(read->shader_names(), engine->shader_names());
    for (std::size_t i = 0; i < engine->library->shaders.size(); ++i) {
        const D3DShader& a = *engine->library->shaders[i];
        const D3DShader& b = *read->library->shaders[i];
        ASSERT_EQ(a.passes.size(), b.passes.size());
        EXPECT_EQ(a.passes[0]->vertex_source, b.passes[0]->vertex_source);
        EXPECT_EQ(a.passes[0]->fragment_source, b.passes[0]->fragment_source);
    }
}

// Passes compile only when first drawn: every one of the engine's passes
// compiles here, and the samplers of a pass's own are among its variables.
TEST_F(DrawingDeviceTest, EveryPassOfTheEngineLibraryCompilesOnTheCard) {
    std::string error;
    auto card = platform::create_graphics_device(0, side, side, error);
    ASSERT_NE(card, nullptr) << error;
    const auto engine = engine_shader_library();
    for (const D3DShader* shader : engine->library->shaders) {
        for (const D3DShaderPass* pass : shader->passes) {
            const std::uint32_t program = card->create_program(pass->vertex_source, pass->fragment_source, error);
            EXPECT_NE(program, 0u) << shader->name().text() << ": " << error;
            const auto variables = card->program_variables(program);
            card->destroy_program(program);
            if (shader->name() != idstring("deferred_omni_cube_projection")) continue;
            const auto texture = [&](const char* name) {
                const auto found = std::find_if(variables.begin(), variables.end(),
                                                [&](const platform::ProgramVariable& v) { return v.name == name; });
                return found != variables.end() ? found->type : platform::ProgramVariable::Type::number;
            };
            EXPECT_EQ(texture("light_texture"), platform::ProgramVariable::Type::cube_texture);
            EXPECT_EQ(texture("omni_attenuation_texture"), platform::ProgramVariable::Type::texture);
            // A channel's sampler stays the engine's.
            EXPECT_EQ(texture("diffuse_texture"), platform::ProgramVariable::Type::number);
        }
    }
}

// Passes of the same stages share one program, which lives until the last
// of them lets it go; other stages get one of their own.
TEST_F(DrawingDeviceTest, PassesOfTheSameStagesShareOneProgramUntilTheLastLetsGo) {
    std::string error;
    auto card = platform::create_graphics_device(0, side, side, error);
    ASSERT_NE(card, nullptr) << error;
    const auto engine = engine_shader_library();
    const D3DShaderPass* lit = nullptr;
    const D3DShaderPass* other = nullptr;
    for (const D3DShader* shader : engine->library->shaders) {
        if (shader->name() == idstring("deferred_omni_cube_projection")) lit = shader->passes.at(0);
        else if (other == nullptr && !shader->passes.empty()) other = shader->passes[0];
    }
    ASSERT_TRUE(lit != nullptr && other != nullptr);
    ASSERT_NE(lit->fragment_source, other->fragment_source);
    const std::uint32_t first = card->create_program(lit->vertex_source, lit->fragment_source, error);
    const std::uint32_t second = card->create_program(lit->vertex_source, lit->fragment_source, error);
    const std::uint32_t third = card->create_program(other->vertex_source, other->fragment_source, error);
    ASSERT_NE(first, 0u) << error;
    EXPECT_EQ(second, first);
    EXPECT_NE(third, first);
    const std::size_t variables = card->program_variables(first).size();
    ASSERT_GT(variables, 0u);
    card->destroy_program(first);
    EXPECT_EQ(card->program_variables(second).size(), variables);
    card->destroy_program(second);
    EXPECT_TRUE(card->program_variables(first).empty());
    // Made anew after it went, and the other stages' program untouched.
    const std::uint32_t again = card->create_program(lit->vertex_source, lit->fragment_source, error);
    EXPECT_EQ(card->program_variables(again).size(), variables);
    EXPECT_NE(again, third);
    card->destroy_program(again);
    card->destroy_program(third);
}

TEST_F(DrawingDeviceTest, DrawsAtomsWithoutTransformThroughTheCamera) {
    // The scene's handler stands in: this camera's view halves x and y.
    const DeviceHandlers saved = device_handlers();
    device_handlers().camera_matrices = [](const Camera&, Matrix4& view, Matrix4& projection) {
        view = Matrix4();
        view.m[0][0] = 0.5f;
        view.m[1][1] = 0.5f;
        projection = Matrix4();
        return true;
    };
    // The device hands the camera only to the handler.
    alignas(16) static unsigned char camera[16];
    environment.camera = reinterpret_cast<Camera*>(camera);
    start();
    LineObject3D lines;
    lines.add_line({-1.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.5f}, 0xFFFFFFFF);
    begin(0xFF000000);
    lines.render(device);
    const std::vector<std::uint32_t> read = pixels();
    environment.camera = nullptr;
    device_handlers() = saved;
    const auto row = static_cast<std::size_t>(side / 2) * side;
    const auto lit = [&](std::size_t at) {
        return read[row + at] == 0xFFFFFFFFu || read[row - side + at] == 0xFFFFFFFFu;
    };
    EXPECT_TRUE(lit(side / 2));
    EXPECT_TRUE(lit(side / 4 + 2));
    EXPECT_FALSE(lit(4));
    EXPECT_FALSE(lit(side - 4));
}

// The demo's panel (three quads of two materials, as the demo's writer
// builds it) with normals that turn across each quad, in clip space, lit by
// one directional light: the shading follows the light's direction and
// not its position, and without the light (or with it off) the panel is
// black. Its three quads share one index list of whole-buffer vertex numbers.
TEST_F(DrawingDeviceTest, LightsAModel) {
    Material wood;
    wood.render_template = idstring("GOURAUD");
    Material slate;
    slate.render_template = idstring("GOURAUD");
    MaterialGroup materials;
    materials.materials = {&wood, &slate};
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;
    for (int q = 0; q < 3; ++q) {
        const float x = -0.9f + 0.6f * static_cast<float>(q);
        for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 1.2f}, {0.0f, 1.2f}}) {
            const float nx = dx == 0.0f ? -0.7f : 0.7f;
            vertices.insert(vertices.end(), {x + dx, dy - 0.6f, 0.5f, nx, 0.3f * (dy - 0.6f), -0.7f});
        }
        for (const int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(4 * q + i));
    }
    InterleavedArchiveGP geometry;
    geometry.set_vertices(
        {{StreamFormat::float3, StreamUsage::position}, {StreamFormat::float3, StreamUsage::normal}}, 12,
        vertices.data());
    TopologyArchiveIP triangles;
    triangles.set_indices(primitive_triangle_list, indices);
    std::vector<IndexedRenderAtom> groups(3);
    for (int q = 0; q < 3; ++q) {
        IndexedRenderAtom& group = groups[static_cast<std::size_t>(q)];
        group.geometry = {&geometry};
        group.indices = &triangles;
        group.first_vertex = 4 * q;
        group.primitive_count = 2;
        group.first_index = 6 * q;
        group.vertex_count = 4;
    }
    Model panel;
    panel.set_groups(groups, &materials, {0, 1, 0});

    Light lamp;
    lamp.set_properties("directional");
    lamp.set_color({1.0f, 0.9f, 0.7f});
    lamp.set_multiplier(0.8f);
    lamp.derive();
    LightSet lights;
    lights.lights.push_back(&lamp);
    // Lit from the given side (towards the viewer, who looks down +z),
    // with the light's node at `at`.
    auto light_from = [&](float from, float at) {
        Matrix4 frame;
        frame.m[0][0] = 0.8f;
        frame.m[0][2] = -0.6f * from;
        frame.m[2][0] = 0.6f * from;
        frame.m[2][2] = -0.8f;
        frame.m[3][0] = at;
        frame.m[3][1] = at;
        frame.m[3][2] = at;
        lamp.set_local_transform(frame);
        lamp.update_world_transform();
    };
    start();
    auto frame = [&] {
        begin(0xFF000000);
        panel.render(&device);
        return pixels();
    };
    panel.set_light_set(&lights);
    light_from(-1.0f, 0.0f);
    const std::vector<std::uint32_t> from_left = frame();
    expect_picture(from_left, "lit_model");
    light_from(-1.0f, 5.0f);
    EXPECT_EQ(frame(), from_left);
    light_from(1.0f, 0.0f);
    EXPECT_NE(frame(), from_left);
    panel.set_light_set(nullptr);
    const std::vector<std::uint32_t> dark = frame();
    EXPECT_NE(dark, from_left);
    // Inside the middle quad, unlit: no light and a black ambient.
    EXPECT_EQ(dark[static_cast<std::size_t>(side / 2) * side + side / 2], 0xFF000000u);
    // A light switched off lights nothing.
    panel.set_light_set(&lights);
    lamp.set_enable(false);
    lamp.derive();
    EXPECT_EQ(frame(), dark);
}

// The video player's way past the renderer: a picture written into the back
// buffer reads back as written, top row first, and presents; the memory
// device has no back buffer to write.
TEST_F(DrawingDeviceTest, TheBackBufferTakesAPictureAsItIsAndPresentsIt) {
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(side) * side);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = 0xFF000000u | static_cast<std::uint32_t>(i % side) << 16 |
                     static_cast<std::uint32_t>(i / side) << 2;
    EXPECT_FALSE(device.write_back_buffer(picture.data(), side, side));
    EXPECT_FALSE(device.present_back_buffer());
    start();
    ASSERT_TRUE(device.write_back_buffer(picture.data(), side, side));
    std::vector<std::uint32_t> read(picture.size());
    ASSERT_TRUE(device.read_render_target(nullptr, read.data()));
    EXPECT_EQ(read, picture);
    EXPECT_TRUE(device.present_back_buffer());
    EXPECT_FALSE(device.write_back_buffer(nullptr, side, side));

    // Another thread (a movie playing while the main thread loads) writes
    // and presents through a context of its own; the device's thread then
    // reads what it wrote and goes on drawing.
    for (auto& pixel : picture) pixel ^= 0x00FFFFFFu;
    bool written = false;
    bool presented = false;
    std::thread other([&] {
        written = device.write_back_buffer(picture.data(), side, side);
        presented = device.present_back_buffer();
    });
    other.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(presented);
    ASSERT_TRUE(device.read_render_target(nullptr, read.data()));
    EXPECT_EQ(read, picture);
    EXPECT_TRUE(device.present_back_buffer());
    EXPECT_FALSE(device.write_back_buffer(picture.data(), side, side / 2)) << "not the back buffer's size";
}

}  // namespace
}  // namespace kvr::wd3d
