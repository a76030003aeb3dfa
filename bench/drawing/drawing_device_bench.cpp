// A frame of 1,000 models (small lit triangles, each with its own transform)
// and a frame of 10,000 batched instances (quads placed by the atom
// batcher's world matrices) through the drawing device, against the same
// draw calls issued straight to OpenGL by the benchmark itself, on the same
// rasteriser (Mesa's llvmpipe, offscreen) and the same GLSL (the engine
// library's "GOURAUD"). Both end each frame by reading the back buffer, so
// the card's work is inside the time. Each benchmark draws the two frames
// alternately (the first of a pair alternates too), so that the load of a
// shared machine hits both alike, and reports each one's mean frame and
// their ratio (device / straight), the device's overhead; the goal is at
// most 1.1.
//
// The graphics layer only makes the OpenGL context and its framebuffer for
// the straight variants; everything after is the benchmark's own GL. The
// two share nothing but the thread: each frame makes its own context
// current first.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/graphics_layer.h"
#include "render/d3d9/shader_library.h"
#include "render/geometry_producer.h"
#include "render/model/atom_batcher.h"
#include "render/model/instance_parameters.h"
#include "render/model/interleaved_archive_gp.h"
#include "render/model/topology_ip.h"
#include "render/render_atom.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/shader_parameter_source.h"
#include "xml/xml_parser.h"

namespace {

using namespace kvr;

constexpr int models = 1000;
constexpr int instances = 10000;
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
        // Shining into the screen, onto the faces that look at the eye.
        placed[static_cast<std::size_t>(i)].light.direction = {0.0f, 0.0f, 1.0f};
    }
    return placed;
}

// A batched instance: its place in a 100 x 100 grid.
struct InstanceParameters final : ShaderParameterSource, TransformSP, RasterizerSPConfigurable {
    Matrix4 world;
    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    const Matrix4& world_matrix() override { return world; }
    const Matrix4& view_matrix() override { return Matrix4::identity(); }
    const Matrix4& proj_matrix() override { return Matrix4::identity(); }
};

constexpr float quad_side = 0.015f;
const float quad_positions[] = {0, 0, 0.5f, quad_side, 0, 0.5f, 0, quad_side, 0.5f, quad_side, quad_side, 0.5f};
const std::uint16_t quad_indices[] = {0, 1, 2, 2, 1, 3};

Matrix4 grid_place(int i) {
    Matrix4 world;
    world.m[3][0] = -0.99f + 0.0198f * static_cast<float>(i % 100);
    world.m[3][1] = -0.99f + 0.0198f * static_cast<float>(i / 100);
    return world;
}

// The device in drawing mode, or the reason there is none.
struct DrawingDevice {
    RenderSystem system{""};
    RenderingEnvironment environment;
    wd3d::D3DRenderDevice device;

    bool start(benchmark::State& state) {
        system.set_device(&device);
        wd3d::D3DRenderDeviceParameters mode;
        mode.set_resolution(side, side);
        mode.set_windowed(true);
        device.set_drawing(true);
        if (device.set_mode(mode)) return true;
        state.SkipWithError(("no drawing device: " + device.drawing_error()).c_str());
        return false;
    }

    // Makes the device's context current (its viewport is set through it).
    auto enter() {
        return [this] { device.set_viewport(0, 0, 1, 1); };
    }

    void frame(const std::function<void()>& draws, std::vector<std::uint32_t>& pixels) {
        device.set_viewport(0, 0, 1, 1);
        device.clear(7);
        device.begin_scene();
        draws();
        device.end_scene();
        device.present_frame();
        device.read_render_target(nullptr, pixels.data());
    }
};

// A context of the graphics layer, current, with the engine's GOURAUD
// program linked by the benchmark, and its own vertex array.
struct StraightGl {
    std::unique_ptr<platform::GraphicsDevice> card;
    GLuint program = 0;
    GLuint vao = 0;
    GLint world = -1, world_view_projection = -1, diffuse = -1, ambient = -1, light_count = -1,
          light_position = -1, light_color = -1, lighting = -1, ambient_cube = -1, palette_mode = -1;

    bool start(benchmark::State& state) {
        std::string error;
        card = platform::create_graphics_device(0, side, side, error);
        if (!card) {
            state.SkipWithError(("no graphics: " + error).c_str());
            return false;
        }
        // The device's context is current and its back buffer bound.
        card->set_viewport({0, 0, side, side});
        const auto library = wd3d::engine_shader_library();
        const wd3d::D3DShaderPass& pass = *library->library->shaders[0]->passes[0];
        program = glCreateProgram();
        for (const auto& [kind, source] : {std::pair{GL_VERTEX_SHADER, &pass.vertex_source},
                                           std::pair{GL_FRAGMENT_SHADER, &pass.fragment_source}}) {
            const GLuint shader = glCreateShader(kind);
            const char* text = source->c_str();
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        const char* inputs[] = {"position", "normal", "color"};
        for (GLuint i = 0; i < 3; ++i) glBindAttribLocation(program, i, inputs[i]);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[1024] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            state.SkipWithError((std::string("the GOURAUD program does not link: ") + log).c_str());
            return false;
        }
        glUseProgram(program);
        world = glGetUniformLocation(program, "world");
        world_view_projection = glGetUniformLocation(program, "world_view_projection");
        diffuse = glGetUniformLocation(program, "material_diffuse");
        ambient = glGetUniformLocation(program, "ambient");
        light_count = glGetUniformLocation(program, "light_count");
        light_position = glGetUniformLocation(program, "light_position");
        light_color = glGetUniformLocation(program, "light_color");
        lighting = glGetUniformLocation(program, "lighting");
        ambient_cube = glGetUniformLocation(program, "ambient_cube");
        palette_mode = glGetUniformLocation(program, "palette_mode");
        glUniformBlockBinding(program, glGetUniformBlockIndex(program, "Palette"), 0);
        // Samplers of different kinds may not share a unit (all start on 0):
        // a draw with the cube and the buffer texture on one unit draws nothing.
        glUniform1i(glGetUniformLocation(program, "reflection_cube"), 4);
        glUniform1i(glGetUniformLocation(program, "instance_data"), 9);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        return true;
    }

    auto enter() {
        return [this] { card->set_viewport({0, 0, side, side}); };
    }

    // Its context current, as every frame of the pair must first make it.
    void clear() {
        card->set_viewport({0, 0, side, side});
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    void finish(std::vector<std::uint32_t>& pixels) {
        glFlush();
        glReadPixels(0, 0, side, side, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }

    ~StraightGl() {
        if (vao != 0) glDeleteVertexArrays(1, &vao);
        if (program != 0) glDeleteProgram(program);
    }
};

// Draws a frame of each side once, before the time: both must show the
// same picture, with at least `lit` pixels that are not black, else the
// ratio compares two different pieces of work.
template <typename Ours, typename Peer>
bool same_picture(benchmark::State& state, Ours&& ours, Peer&& peer, const std::vector<std::uint32_t>& pixels,
                  std::size_t lit) {
    ours();
    const std::vector<std::uint32_t> device = pixels;
    peer();
    std::size_t shown = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (device[i] != pixels[i]) {
            char text[160];
            std::snprintf(text, sizeof text, "the two sides differ at pixel (%zu, %zu): device %08X, straight %08X",
                          i % side, i / side, static_cast<unsigned>(device[i]), static_cast<unsigned>(pixels[i]));
            state.SkipWithError(text);
            return false;
        }
        if ((pixels[i] & 0xFFFFFFu) != 0) ++shown;
    }
    if (shown < lit) {
        state.SkipWithError(("both sides light only " + std::to_string(shown) + " pixels").c_str());
        return false;
    }
    return true;
}

// Times `ours` and `peer` alternately, a frame each, and reports each one's
// mean frame (ms) and their ratio, by the wall clock and by the process's
// CPU time (llvmpipe's own threads included): on a loaded machine the wall
// clock also counts the waits for a core. Each side's context is made
// current before its time starts (`enter_ours`, `enter_peer`): Mesa flushes
// and lets go of the other context's frame there, work that a program of
// one context never has and that would land on the wrong side.
template <typename Ours, typename Peer, typename EnterOurs, typename EnterPeer>
void time_pairs(benchmark::State& state, Ours&& ours, Peer&& peer, EnterOurs&& enter_ours, EnterPeer&& enter_peer) {
    using clock = std::chrono::steady_clock;
    struct Spent {
        double wall = 0;
        double cpu = 0;
    };
    Spent ours_spent;
    Spent peer_spent;
    bool ours_first = true;
    auto timed = [](auto& frame, Spent& spent) {
        const std::clock_t cpu = std::clock();
        const auto begin = clock::now();
        frame();
        const double wall = std::chrono::duration<double>(clock::now() - begin).count();
        spent.cpu += static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
        spent.wall += wall;
        return wall;
    };
    for (auto _ : state) {
        double a = 0;
        double b = 0;
        if (ours_first) {
            enter_ours();
            a = timed(ours, ours_spent);
            enter_peer();
            b = timed(peer, peer_spent);
        } else {
            enter_peer();
            b = timed(peer, peer_spent);
            enter_ours();
            a = timed(ours, ours_spent);
        }
        ours_first = !ours_first;
        state.SetIterationTime(a + b);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["device_ms"] = 1000.0 * ours_spent.wall / n;
    state.counters["straight_ms"] = 1000.0 * peer_spent.wall / n;
    state.counters["ratio"] = peer_spent.wall > 0 ? ours_spent.wall / peer_spent.wall : 0.0;
    state.counters["device_cpu_ms"] = 1000.0 * ours_spent.cpu / n;
    state.counters["straight_cpu_ms"] = 1000.0 * peer_spent.cpu / n;
    state.counters["cpu_ratio"] = peer_spent.cpu > 0 ? ours_spent.cpu / peer_spent.cpu : 0.0;
}

void BM_ThousandModels(benchmark::State& state) {
    DrawingDevice drawing;
    if (!drawing.start(state)) return;
    StraightGl gl;
    if (!gl.start(state)) return;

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

    gl.card->set_viewport({0, 0, side, side});
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(12));
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<const void*>(24));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    std::vector<ModelParameters> straight_placed = place_models();
    const float white[4] = {1, 1, 1, 1};
    const float black[4] = {0, 0, 0, 0};
    // The direction towards the light, as the device turns the model's.
    const float light_position[4] = {0, 0, -1, 0};
    std::vector<float> cube(24, 1.0f);

    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
    auto device_frame = [&] {
        drawing.frame([&] {
            for (RenderAtom& atom : atoms) drawing.device.render_atom(atom);
        }, pixels);
    };
    auto straight_frame = [&] {
        gl.clear();
        // What every model shares once a frame, as a program written for
        // this scene would; only the transforms change between draws.
        glUniform4fv(gl.diffuse, 1, white);
        glUniform4fv(gl.ambient, 1, black);
        glUniform4fv(gl.ambient_cube, 6, cube.data());
        glUniform1i(gl.light_count, 1);
        glUniform4fv(gl.light_position, 1, light_position);
        glUniform4fv(gl.light_color, 1, white);
        glUniform1i(gl.lighting, 1);
        glUniform1i(gl.palette_mode, 0);
        for (ModelParameters& model : straight_placed) {
            glUniformMatrix4fv(gl.world, 1, GL_FALSE, &model.world.m[0][0]);
            glUniformMatrix4fv(gl.world_view_projection, 1, GL_FALSE, &model.world.m[0][0]);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        gl.finish(pixels);
    };
    // The first frames compile the programs' variants: outside the time.
    if (same_picture(state, device_frame, straight_frame, pixels, models))
        time_pairs(state, device_frame, straight_frame, drawing.enter(), gl.enter());
    gl.card->set_viewport({0, 0, side, side});
    glDeleteBuffers(1, &buffer);
    state.SetItemsProcessed(state.iterations() * models);
}
BENCHMARK(BM_ThousandModels)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_TenThousandInstances(benchmark::State& state) {
    DrawingDevice drawing;
    if (!drawing.start(state)) return;
    StraightGl gl;
    if (!gl.start(state)) return;

    InterleavedArchiveGP geometry;
    geometry.set_vertices({{StreamFormat::float3, StreamUsage::position}}, 4, quad_positions);
    TopologyArchiveIP triangles;
    triangles.set_indices(primitive_triangle_list, {quad_indices, quad_indices + 6});
    InstanceParameters template_parameters;
    IndexedRenderAtom source;
    source.geometry = {&geometry};
    source.indices = &triangles;
    source.primitive_count = 2;
    source.vertex_count = 4;
    source.parameters = &template_parameters;
    XMLParser parser;
    parser.parse_memory("<instance_struct instances_per_batch='10000'><variable type='world_tm'/></instance_struct>");
    atombatcher::InstanceParameters instance_struct;
    instance_struct.load(parser.root);
    atombatcher::AtomBatcher batcher(nullptr, source, drawing.device.geometry_accessor(&geometry, &triangles),
                                     instance_struct);
    std::vector<InstanceParameters> placed(instances);
    std::vector<IndexedRenderAtom> atoms(instances);
    for (int i = 0; i < instances; ++i) {
        placed[static_cast<std::size_t>(i)].world = grid_place(i);
        atoms[static_cast<std::size_t>(i)].parameters = &placed[static_cast<std::size_t>(i)];
        atoms[static_cast<std::size_t>(i)].render_layer = 1;
    }

    // The same draw straight: the quad once, drawn once per instance, each
    // placed by its matrix in a buffer texture written every frame.
    gl.card->set_viewport({0, 0, side, side});
    GLuint buffers[3] = {};
    glGenBuffers(3, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad_positions, quad_positions, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glEnableVertexAttribArray(0);
    glVertexAttrib4f(2, 1, 1, 1, 1);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof quad_indices, quad_indices, GL_STATIC_DRAW);
    GLuint matrices = 0;
    glGenTextures(1, &matrices);
    glActiveTexture(GL_TEXTURE9);
    glBindTexture(GL_TEXTURE_BUFFER, matrices);
    glBindBuffer(GL_TEXTURE_BUFFER, buffers[2]);
    glBufferData(GL_TEXTURE_BUFFER, 16, nullptr, GL_STREAM_DRAW);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffers[2]);
    std::vector<Matrix4> worlds(instances);
    for (int i = 0; i < instances; ++i) worlds[static_cast<std::size_t>(i)] = grid_place(i);
    const Matrix4 identity;
    const float white[4] = {1, 1, 1, 1};
    const GLint colors = glGetUniformLocation(gl.program, "palette_colors");
    const GLint count = glGetUniformLocation(gl.program, "instance_count");

    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
    auto device_frame = [&] {
        drawing.frame([&] {
            for (IndexedRenderAtom& atom : atoms) batcher.add_instance(&atom, 0);
            batcher.render(&drawing.device, 0);
        }, pixels);
    };
    auto straight_frame = [&] {
        gl.clear();
        glUniformMatrix4fv(gl.world, 1, GL_FALSE, &identity.m[0][0]);
        glUniformMatrix4fv(gl.world_view_projection, 1, GL_FALSE, &identity.m[0][0]);
        glUniform4fv(gl.diffuse, 1, white);
        glUniform1i(gl.lighting, 0);
        glUniform1i(gl.palette_mode, 3);
        glUniform1i(colors, 0);
        glUniform1i(count, instances);
        glBindBuffer(GL_TEXTURE_BUFFER, buffers[2]);
        glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(worlds.size() * sizeof(Matrix4)), worlds.data(),
                     GL_STREAM_DRAW);
        glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, instances);
        gl.finish(pixels);
    };
    if (same_picture(state, device_frame, straight_frame, pixels, instances))
        time_pairs(state, device_frame, straight_frame, drawing.enter(), gl.enter());
    gl.card->set_viewport({0, 0, side, side});
    glDeleteTextures(1, &matrices);
    glDeleteBuffers(3, buffers);
    state.SetItemsProcessed(state.iterations() * instances);
}
BENCHMARK(BM_TenThousandInstances)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
