// A frame of 1,000 models (small lit triangles, each with its own transform)
// through the drawing device, against the same draw calls handed straight
// to the graphics layer by the benchmark, on the same rasteriser (Mesa's
// llvmpipe, offscreen). Both end each frame by reading the back buffer, so
// the card's work is inside the time. The ratio of the two is the device's
// overhead; the goal is at most 1.1. (The benchmark may not call OpenGL
// itself: only the platform layer includes its headers.)
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/graphics_layer.h"
#include "render/d3d9/shader_library.h"
#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/shader_parameter_source.h"

namespace {

using namespace kvr;

constexpr int models = 1000;
constexpr std::int32_t side = 256;

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    std::uint32_t color;
};

const Vertex triangle[3] = {{-0.02f, -0.02f, 0.5f, 0, 0, -1, 0xFFC08040},
                            {0.02f, -0.02f, 0.5f, 0, 0, -1, 0xFFC08040},
                            {0.0f, 0.02f, 0.5f, 0, 0, -1, 0xFFC08040}};

class Triangle : public GeometryProducer {
public:
    void vertex_layout(VertexLayout& layout, std::int32_t& count) override {
        layout = {{StreamFormat::float3, StreamUsage::position},
                  {StreamFormat::float3, StreamUsage::normal},
                  {StreamFormat::color, StreamUsage::color0}};
        count = 3;
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, triangle + first, static_cast<std::size_t>(count) * sizeof(Vertex));
    }
};

// One model's parameters: its transform and a light.
struct ModelParameters : ShaderParameterSource, TransformSP, LightSP {
    Matrix4 world;
    LightDescription light;
    LightList light_list{&light};
    TransformSP* transform_sp() override { return this; }
    LightSP* light_sp() override { return this; }
    const Matrix4& world_matrix() override { return world; }
    const Matrix4& view_matrix() override { return Matrix4::identity(); }
    const Matrix4& proj_matrix() override { return Matrix4::identity(); }
    const LightList& lights() override { return light_list; }
};

std::vector<ModelParameters> place_models() {
    std::vector<ModelParameters> placed(models);
    for (int i = 0; i < models; ++i) {
        placed[static_cast<std::size_t>(i)].world.m[3][0] = -0.9f + 1.8f * static_cast<float>(i % 40) / 39.0f;
        placed[static_cast<std::size_t>(i)].world.m[3][1] = -0.9f + 1.8f * static_cast<float>(i / 40) / 24.0f;
        placed[static_cast<std::size_t>(i)].light.kind = LightDescription::Kind::directional;
    }
    return placed;
}

void BM_ThousandModelsThroughTheDevice(benchmark::State& state) {
    RenderSystem system("");
    RenderingEnvironment environment;
    wd3d::D3DRenderDevice device;
    system.set_device(&device);
    wd3d::D3DRenderDeviceParameters mode;
    mode.set_resolution(side, side);
    mode.set_windowed(true);
    device.set_drawing(true);
    if (!device.set_mode(mode)) {
        state.SkipWithError(("no drawing device: " + device.drawing_error()).c_str());
        return;
    }
    Triangle geometry;
    std::vector<ModelParameters> placed = place_models();
    std::vector<RenderAtom> atoms(models);
    const RenderTemplate* gouraud = RenderMethodLibrary::instance().find(script::idstring("GOURAUD"));
    for (int i = 0; i < models; ++i) {
        RenderAtom& atom = atoms[static_cast<std::size_t>(i)];
        atom.render_template = gouraud;
        atom.render_layer = 1;
        atom.geometry = {&geometry};
        atom.primitive_count = 1;
        atom.parameters = &placed[static_cast<std::size_t>(i)];
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
    for (auto _ : state) {
        device.set_viewport(0, 0, 1, 1);
        device.clear(7);
        device.begin_scene();
        for (RenderAtom& atom : atoms) device.render_atom(atom);
        device.end_scene();
        device.present_frame();
        device.read_render_target(nullptr, pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * models);
}
BENCHMARK(BM_ThousandModelsThroughTheDevice)->Unit(benchmark::kMillisecond);

void BM_ThousandModelsStraightToTheCard(benchmark::State& state) {
    std::string error;
    std::unique_ptr<platform::GraphicsDevice> card = platform::create_graphics_device(0, side, side, error);
    if (!card) {
        state.SkipWithError(("no graphics: " + error).c_str());
        return;
    }
    const auto library = wd3d::engine_shader_library();
    const wd3d::D3DShaderPass& pass = *library->library->shaders[0]->passes[0];
    const std::uint32_t program = card->create_program(pass.vertex_source, pass.fragment_source, error);
    const std::uint32_t buffer = card->create_buffer(false, triangle, sizeof triangle, false);
    std::vector<ModelParameters> placed = place_models();
    platform::DrawCall call;
    call.program = program;
    call.count = 3;
    call.streams.push_back(
        {buffer,
         0,
         sizeof(Vertex),
         {{platform::VertexInput::position, platform::VertexAttribute::Type::float32, 3, 0},
          {platform::VertexInput::normal, platform::VertexAttribute::Type::float32, 3, 12},
          {platform::VertexInput::color, platform::VertexAttribute::Type::color, 4, 24}}});
    call.states.source_blend = 4;
    call.states.dest_blend = 5;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
    for (auto _ : state) {
        card->set_viewport({0, 0, side, side});
        card->clear({0, 0, side, side}, 7, 0);
        for (ModelParameters& model : placed) {
            platform::ShaderConstants constants;
            std::memcpy(constants.world.data(), model.world.m, sizeof model.world.m);
            std::memcpy(constants.world_view_projection.data(), model.world.m, sizeof model.world.m);
            constants.light_count = 1;
            constants.light_position[0] = {0, 0, 1, 0};
            constants.light_color[0] = {1, 1, 1, 1};
            constants.lighting = true;
            card->draw(call, constants);
        }
        card->present();
        card->read_back_buffer(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * models);
}
BENCHMARK(BM_ThousandModelsStraightToTheCard)->Unit(benchmark::kMillisecond);

}  // namespace
