// Far mass units as quads: a frame of 10,000 and of 100,000 billboards
// through the billboard drawer and the drawing device, against the same
// quads computed and drawn straight on OpenGL by the benchmark itself: the
// same rasteriser (Mesa's llvmpipe, offscreen), the same GLSL (the engine
// library's "Halo"), the same vertex layout, one vertex buffer drawn in
// batches of 16,384 quads through one list of 16-bit indices and a base
// vertex (the drawer's batches are atoms of their own). Both write their
// vertices anew every frame and end it by reading the back buffer. The
// goal is at most 1.1 times the straight variant.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/world/mass_units/billboard_drawer.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/graphics_layer.h"
#include "render/d3d9/shader_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "xml/xml_parser.h"

namespace {

using namespace kvr;

constexpr std::int32_t side = 256;
constexpr float quad_size = 0.015f;

// Units on a grid over the screen (clip space, no camera), their up axis
// the screen's y.
std::vector<mass_units::MassUnitEntry> grid_units(int count) {
    const GQuat standing = GQuat::from_axis_angle({1, 0, 0}, -1.5707964f);
    const int columns = 128;
    std::vector<mass_units::MassUnitEntry> units;
    units.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float x = -0.99f + 1.98f * static_cast<float>(i % columns) / static_cast<float>(columns - 1);
        const float y = -0.99f + 1.98f * static_cast<float>((i / columns) % 128) / 128.0f;
        units.emplace_back(Vector3{x, y, 0.5f}, standing, 0.0f);
    }
    return units;
}

void BM_BillboardsThroughTheDrawer(benchmark::State& state) {
    RenderSystem system{""};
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
    XMLParser parser;
    parser.parse_memory("<billboard size='0.015'/>");
    {
        mass_units::BillboardDrawer drawer;
        drawer.load(parser.root);
        std::vector<mass_units::MassUnitEntry> units = grid_units(static_cast<int>(state.range(0)));
        for (mass_units::MassUnitEntry& unit : units) drawer.units.push_back(&unit);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
        for (auto _ : state) {
            device.set_viewport(0, 0, 1, 1);
            device.clear(7);
            device.begin_scene();
            drawer.render(&device);
            device.end_scene();
            device.present_frame();
            device.read_render_target(nullptr, pixels.data());
        }
    }
    system.set_device(nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BillboardsThroughTheDrawer)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What the drawer writes per corner: position, picture corner, four bytes.
struct QuadCorner {
    float x, y, z;
    float u, v;
    std::uint8_t bytes[4];
};

void BM_BillboardsStraightToOpenGl(benchmark::State& state) {
    std::string error;
    std::unique_ptr<platform::GraphicsDevice> card = platform::create_graphics_device(0, side, side, error);
    if (!card) {
        state.SkipWithError(("no graphics: " + error).c_str());
        return;
    }
    card->set_viewport({0, 0, side, side});
    const auto library = wd3d::engine_shader_library();
    const wd3d::D3DShaderPass* pass = nullptr;
    for (const wd3d::D3DShader* shader : library->library->shaders) {
        if (shader->name() == script::idstring("Halo")) pass = shader->passes[0];
    }
    const GLuint program = glCreateProgram();
    for (const auto& [kind, source] : {std::pair{GL_VERTEX_SHADER, &pass->vertex_source},
                                       std::pair{GL_FRAGMENT_SHADER, &pass->fragment_source}}) {
        const GLuint shader = glCreateShader(kind);
        const char* text = source->c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    const char* inputs[] = {"position", "texcoord0", "height_pixel"};
    for (GLuint i = 0; i < 3; ++i) glBindAttribLocation(program, i, inputs[i]);
    glLinkProgram(program);
    glUseProgram(program);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "Palette"), 0);
    const Matrix4 identity;
    glUniformMatrix4fv(glGetUniformLocation(program, "world"), 1, GL_FALSE, &identity.m[0][0]);
    glUniformMatrix4fv(glGetUniformLocation(program, "world_view_projection"), 1, GL_FALSE, &identity.m[0][0]);
    const float white[4] = {1, 1, 1, 1};
    glUniform4fv(glGetUniformLocation(program, "material_diffuse"), 1, white);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const auto count = static_cast<int>(state.range(0));
    const std::vector<mass_units::MassUnitEntry> units = grid_units(count);
    constexpr int batch = mass_units::BillboardDrawer::batch_quads;
    std::vector<std::uint16_t> indices;
    for (int q = 0; q < std::min(count, batch); ++q) {
        for (const int corner : {0, 2, 1, 2, 3, 1}) indices.push_back(static_cast<std::uint16_t>(4 * q + corner));
    }
    GLuint buffers[2] = {};
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QuadCorner), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadCorner), reinterpret_cast<const void*>(12));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(QuadCorner), reinterpret_cast<const void*>(20));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    std::vector<QuadCorner> corners(static_cast<std::size_t>(count) * 4);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
    const float half = quad_size * 0.5f;
    for (auto _ : state) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Each unit's quad on its own up axis, across the camera's right.
        QuadCorner* out = corners.data();
        for (const mass_units::MassUnitEntry& unit : units) {
            const Matrix4 r = unit.rotation.to_matrix();
            const Vector3 up{r.m[2][0], r.m[2][1], r.m[2][2]};
            const Vector3 right{1.0f, 0.0f, 0.0f};
            const Vector3 at[4] = {unit.position - right * half + up * half, unit.position + right * half + up * half,
                                   unit.position - right * half - up * half, unit.position + right * half - up * half};
            for (int c = 0; c < 4; ++c) {
                *out++ = {at[c].x, at[c].y, at[c].z, static_cast<float>(c & 1), static_cast<float>(c >> 1),
                          {0, static_cast<std::uint8_t>(c < 2 ? 255 : 0), 255, 0}};
            }
        }
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(QuadCorner)), corners.data(),
                     GL_STREAM_DRAW);
        for (int first = 0; first < count; first += batch)
            glDrawElementsBaseVertex(GL_TRIANGLES, std::min(batch, count - first) * 6, GL_UNSIGNED_SHORT, nullptr,
                                     4 * first);
        glFlush();
        glReadPixels(0, 0, side, side, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BillboardsStraightToOpenGl)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
