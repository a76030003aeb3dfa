// The drawing device's test fixture: small frames drawn offscreen on Mesa's
// software rasteriser, read back and compared with reference images of
// tests/data/render/drawing/ (a small difference per channel is allowed).
// TORVAN_WRITE_REFERENCES=1 writes the images of this run in their place,
// to be looked at before they are committed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/shader_library.h"
#include "render/image.h"
#include "render/image_files.h"
#include "render/material.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/render_test_support.h"
#include "render/rendering_environment.h"
#include "render/shader_parameter_source.h"
#include "support/record_bytes.h"
#include "support/reference_image.h"
#include "utility/files/Archive.h"
#include "xml/xml_file_support.h"

namespace kvr::wd3d::test_drawing {

using script::idstring;

constexpr std::int32_t side = 64;
inline const std::string references = TORVAN_TEST_DATA "/render/drawing/";

struct Vertex {
    float x, y, z;
    std::uint32_t color;
    float u, v;
};

// Positions, colours and texture coordinates that the test sets.
class Vertices : public GeometryProducer {
public:
    explicit Vertices(std::vector<Vertex> list) : vertices(std::move(list)) {}
    void vertex_layout(VertexLayout& layout, std::int32_t& count) override {
        layout = {{StreamFormat::float3, StreamUsage::position},
                  {StreamFormat::color, StreamUsage::color0},
                  {StreamFormat::float2, StreamUsage::texcoord0}};
        count = static_cast<std::int32_t>(vertices.size());
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, vertices.data() + first, static_cast<std::size_t>(count) * sizeof(Vertex));
    }
    std::vector<Vertex> vertices;
};

// A quad of two triangles from (left, bottom) to (right, top) in clip space.
inline std::vector<Vertex> quad(float left, float bottom, float right, float top, float z, std::uint32_t color) {
    return {{left, bottom, z, color, 0, 1}, {right, bottom, z, color, 1, 1}, {left, top, z, color, 0, 0},
            {left, top, z, color, 0, 0},    {right, bottom, z, color, 1, 1}, {right, top, z, color, 1, 0}};
}

struct Parameters : ShaderParameterSource, RasterizerSPConfigurable {
    Texture* diffuse = nullptr;
    RasterizerSP* rasterizer_sp() override { return this; }
    Texture* texture(std::int32_t channel) override {
        return channel == Material::diffuse_texture ? diffuse : nullptr;
    }
};

class DrawingDeviceTest : public ::testing::Test {
protected:
    DrawingDeviceTest() {
        files.data.write("drawing_templates.xml", R"(<render_templates>
  <template name="Diffuse"><technique name="default"><method/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates("drawing_templates.xml");
        system.set_device(&device);
        parameters.set_resolution(side, side);
        parameters.set_windowed(true);
        device.set_drawing(true);
        device.set_immediate_mode(true);
    }
    ~DrawingDeviceTest() override {
        RenderMethodLibrary::instance().unload_render_templates("drawing_templates.xml");
    }

    void start() {
        ASSERT_TRUE(device.set_mode(parameters)) << device.drawing_error();
        ASSERT_TRUE(device.drawing());
    }

    void begin(std::uint32_t clear_color) {
        device.set_viewport(0, 0, 1, 1);
        device.set_clear_color(clear_color);
        device.clear(7);
        device.begin_scene();
    }

    void draw(Vertices& vertices, const char* template_name = "GOURAUD", Parameters* with = nullptr,
              std::int32_t kind = primitive_triangle_list) {
        auto& atom = atoms.emplace_back(std::make_unique<RenderAtom>());
        atom->render_template = RenderMethodLibrary::instance().find(idstring(template_name));
        atom->geometry = {&vertices};
        atom->primitive_kind = kind;
        atom->primitive_count = static_cast<std::int32_t>(vertices.vertices.size()) / 3;
        atom->parameters = with;
        device.render_atom(*atom);
    }

    std::vector<std::uint32_t> pixels() {
        device.end_scene();
        std::vector<std::uint32_t> read(static_cast<std::size_t>(parameters.resolution()[0] * parameters.resolution()[1]));
        EXPECT_TRUE(device.read_render_target(nullptr, read.data()));
        EXPECT_TRUE(device.present_frame());
        return read;
    }

    // Compares with the reference image, or writes it.
    // The library NAME.torvan whose one shader SHADER is the pass, and
    // NAME_templates.xml whose template TEMPLATE draws with it, loaded (the
    // test unloads the templates).
    void load_one_pass_library(const std::string& name, const char* shader_name, D3DShaderPass& pass,
                               const char* template_name) {
        D3DShader shader;
        shader.set_name(script::idstring(shader_name));
        shader.passes = {&pass};
        D3DShaderLibrary library;
        library.set_name(script::idstring(name));
        library.shaders = {&shader};
        Archive out = test::growable_archive(name + ".torvan");
        write_shader_library(out, library);
        files.data.write(name + ".torvan", test::bytes_of(out));
        files.data.write(name + "_templates.xml", std::string(R"(<render_templates>
  <template name=")") + template_name + R"("><technique name="default"><method shader=")" + shader_name +
                                                     R"("/></technique></template>
</render_templates>)");
        RenderMethodLibrary::instance().load_render_templates(name + "_templates.xml");
    }

    static void expect_picture(const std::vector<std::uint32_t>& read, const std::string& name) {
        expect_image(read, name, side, side);
    }
    static void expect_image(const std::vector<std::uint32_t>& read, const std::string& name, std::int32_t width,
                             std::int32_t height) {
        test::expect_reference_image(read, references, name, width, height);
    }

    test::XMLFiles files;
    RenderSystem system{""};
    RenderingEnvironment environment;
    D3DRenderDevice device;
    D3DRenderDeviceParameters parameters;
    std::vector<std::unique_ptr<RenderAtom>> atoms;
};

}  // namespace kvr::wd3d::test_drawing
