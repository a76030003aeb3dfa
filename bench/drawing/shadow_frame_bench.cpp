// A shadowed frame: a plane and 25 boxes, each box casting a stencil
// shadow volume from an omni light (the shader method's mesh), then one
// full-target pass that darkens where the volumes left a count. Through
// the drawing device, against the same passes issued straight to OpenGL by
// the benchmark: the same meshes (written once by the method's producers),
// the same GLSL ("GOURAUD", "shadow_volume", "shadow_shade" of the engine
// library) and the same stencil states, on the same rasteriser (Mesa's
// llvmpipe, offscreen). Both read the back buffer back at the end of each
// frame. The ratio of the two is the device's overhead; the goal is at most
// 1.1.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/d3d9/d3d_render_device.h"
#include "render/d3d9/graphics_layer.h"
#include "render/d3d9/shader_library.h"
#include "render/model/model.h"
#include "render/model/triangle_normals.h"
#include "render/render_method_library.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "render/shadows/edges.h"
#include "render/shadows/shader_shadow_method.h"
#include "render/shadows/shadow_caster.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "utility/files/virtual_file_system.h"

namespace {

using namespace kvr;

constexpr std::int32_t side = 256;
constexpr int rows = 5;

class Points : public GeometryProducer {
public:
    explicit Points(std::vector<Vector3> list) : points(std::move(list)) {}
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override {
        layout.push_back({StreamFormat::float3, StreamUsage::position});
        vertex_count = static_cast<std::int32_t>(points.size());
    }
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, points.data() + first, static_cast<std::size_t>(count) * sizeof(Vector3));
    }
    std::vector<Vector3> points;
};

class Triangles : public IndexProducer {
public:
    explicit Triangles(std::vector<std::uint16_t> indices) : list(std::move(indices)) {}
    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override {
        primitive_kind = 3;
        index_count = static_cast<std::int32_t>(list.size());
    }
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override {
        std::memcpy(destination, list.data() + first, static_cast<std::size_t>(count) * 2);
    }
    std::vector<std::uint16_t> list;
};

const std::vector<std::uint16_t> cube_indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

std::vector<Vector3> cube_at(const Vector3& centre) {
    std::vector<Vector3> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(centre + Vector3{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    return points;
}

// A mesh drawn as a model, with a caster over it when it casts.
struct Mesh {
    Mesh(std::vector<Vector3> points, std::vector<std::uint16_t> list)
        : geometry(std::move(points)), indices(std::move(list)), normals(&geometry, &indices) {
        std::vector<std::pair<std::pair<std::uint16_t, std::uint16_t>, std::size_t>> open;
        for (std::uint32_t t = 0; t < indices.list.size() / 3; ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint16_t a = indices.list[3 * t + k];
                const std::uint16_t b = indices.list[3 * t + (k + 1) % 3];
                const std::pair<std::uint16_t, std::uint16_t> key = std::minmax(a, b);
                bool joined = false;
                for (auto it = open.begin(); it != open.end(); ++it) {
                    if (it->first != key) continue;
                    edges.edges[it->second].second_triangle = t;
                    open.erase(it);
                    joined = true;
                    break;
                }
                if (!joined) {
                    open.push_back({key, edges.edges.size()});
                    edges.edges.push_back({t, t, a, b, 0});
                }
            }
        }
        edges.sort();
        IndexedRenderAtom atom;
        atom.render_layer = 1;
        atom.geometry = {&geometry};
        atom.indices = &indices;
        atom.primitive_count = static_cast<std::int32_t>(indices.list.size() / 3);
        atom.vertex_count = static_cast<std::int32_t>(geometry.points.size());
        model.set_render_groups({atom}, {nullptr});
        BoundingVolume volume;
        volume.min = {-50, -50, -50};
        volume.max = {50, 50, 50};
        volume.radius = 80.0f;
        volume.flags = BoundingVolume::box_valid | BoundingVolume::sphere_valid;
        model.set_bounding_volume(volume);
        model.update_world_transform();
        caster.model = &model;
        caster.edges = &edges;
        caster.triangle_normals = &normals;
        caster.geometry_producer = &geometry;
        caster.index_producer = &indices;
    }

    Points geometry;
    Triangles indices;
    TriangleNormals normals;
    Edges edges;
    Model model;
    ShadowCaster caster;
};

// Positions in clip space, for the full-target shading pass.
class ClipTriangle : public GeometryProducer {
public:
    void vertex_layout(VertexLayout& layout, std::int32_t& count) override {
        layout = {{StreamFormat::float3, StreamUsage::position}};
        count = 3;
    }
    void write_vertices(void* destination, std::int32_t, std::int32_t) override {
        std::memcpy(destination, corners, sizeof corners);
    }
    static constexpr float corners[9] = {-1, -3, 0, 3, 1, 0, -1, 1, 0};
};

struct ClipSpace : ShaderParameterSource, RasterizerSPConfigurable, TransformSP {
    RasterizerSP* rasterizer_sp() override { return this; }
    TransformSP* transform_sp() override { return this; }
    const Matrix4& world_matrix() override { return Matrix4::identity(); }
    const Matrix4& view_matrix() override { return Matrix4::identity(); }
    const Matrix4& proj_matrix() override { return Matrix4::identity(); }
};

// The scene of both variants: the device's templates, a camera and the
// lamp, the plane and the boxes with their shader-method volumes.
struct Scene {
    Scene() {
        char folder_name[] = "/tmp/torvan_shadow_bench_XXXXXX";
        folder = mkdtemp(folder_name) != nullptr ? folder_name : "";
        std::ofstream(folder / "shadow_templates.xml") << R"(<render_templates>
  <template name="shadow_volume"><technique name="default"><method stencil="volume"/></technique></template>
  <template name="shadow_shade"><technique name="default"><method stencil="shadowed"/></technique></template>
</render_templates>)";
        files.mount_disk("/", folder.string() + "/");
        RenderMethodLibrary::instance().load_render_templates("shadow_templates.xml");
        Matrix4 frame;
        frame.m[3][2] = 25.0f;
        camera.set_local_transform(frame);
        camera.update_world_transform();
        camera.set_fov(60.0f);
        camera.set_aspect(1.0f);
        camera.set_near_range(1.0f);
        camera.set_far_range(1000.0f);
        camera.update_view_matrix();
        camera.update_perspective_matrix();
        camera.update_frustum();
        environment.camera = &camera;
        light.set_far_range(100.0f);
        light.set_local_position({4, 3, 12});
        light.update_world_transform();
        environment.shadow_light = &light;
        plane = std::make_unique<Mesh>(std::vector<Vector3>{{-40, -40, 0}, {40, -40, 0}, {-40, 40, 0}, {40, 40, 0}},
                                       std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3});
        for (int i = 0; i < rows * rows; ++i) {
            const Vector3 at{static_cast<float>(i % rows - rows / 2) * 4.0f,
                             static_cast<float>(i / rows - rows / 2) * 4.0f, 3.0f};
            boxes.push_back(std::make_unique<Mesh>(cube_at(at), cube_indices));
        }
        shade.geometry = {&triangle};
        shade.primitive_count = 1;
        shade.parameters = &clip_space;
        shade.render_template = RenderMethodLibrary::instance().find(script::idstring("shadow_shade"));
    }
    ~Scene() {
        RenderMethodLibrary::instance().unload_render_templates("shadow_templates.xml");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    VirtualFileSystem files;
    RenderingEnvironment environment;
    Camera camera;
    Light light;
    std::unique_ptr<Mesh> plane;
    std::vector<std::unique_ptr<Mesh>> boxes;
    ClipTriangle triangle;
    ClipSpace clip_space;
    RenderAtom shade;
};

void BM_ShadowedFrameThroughTheDevice(benchmark::State& state) {
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    system.set_device(&device);
    Scene scene;
    wd3d::D3DRenderDeviceParameters mode;
    mode.set_resolution(side, side);
    mode.set_windowed(true);
    device.set_drawing(true);
    // Drawn in the order handed over, as the straight variant does.
    device.set_immediate_mode(true);
    if (!device.set_mode(mode)) {
        state.SkipWithError(("no drawing device: " + device.drawing_error()).c_str());
        return;
    }
    for (auto& box : scene.boxes) {
        if (!box->caster.set_method(ShadowCaster::shader_method)) state.SkipWithError("no shadow mesh");
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
    for (auto _ : state) {
        device.set_viewport(0, 0, 1, 1);
        device.clear(7);
        device.begin_scene();
        scene.plane->model.render(&device);
        for (auto& box : scene.boxes) box->model.render(&device);
        for (auto& box : scene.boxes) box->caster.render(&device);
        device.render_atom(scene.shade);
        device.end_scene();
        device.present_frame();
        device.read_render_target(nullptr, pixels.data());
    }
    state.counters["shadowed_pixels"] = static_cast<double>(
        std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return ((p >> 16) & 0xFF) < 0xC0; }));
    system.set_device(nullptr);
}
BENCHMARK(BM_ShadowedFrameThroughTheDevice)->Unit(benchmark::kMillisecond);

// A program of the engine library's shader of that name, linked with the
// device's attribute numbers.
GLuint program_of(const char* name) {
    const auto library = wd3d::engine_shader_library();
    const wd3d::D3DShaderPass* pass = nullptr;
    for (const auto& shader : library->library->shaders) {
        if (shader->name().text() == name) pass = shader->passes[0];
    }
    if (pass == nullptr) return 0;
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
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "normal");
    glBindAttribLocation(program, 2, "color");
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        return 0;
    }
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "Palette"), 0);
    return program;
}

// One mesh in buffers of its own: positions (and normals) and 16-bit indices.
struct GlMesh {
    GLuint vertices = 0, indices = 0;
    GLsizei count = 0;
    bool normals = false;

    GlMesh(GeometryProducer& geometry, IndexProducer& index_producer) {
        VertexLayout layout;
        std::int32_t vertex_count = 0;
        geometry.vertex_layout(layout, vertex_count);
        normals = layout.size() > 1;
        std::vector<float> data(static_cast<std::size_t>(vertex_count) * (normals ? 6 : 3));
        geometry.write_vertices(data.data(), 0, vertex_count);
        std::int32_t kind = 0;
        std::int32_t index_count = 0;
        index_producer.index_layout(kind, index_count);
        std::vector<std::uint16_t> list(static_cast<std::size_t>(index_count));
        index_producer.write_indices(list.data(), 0, index_count);
        count = index_count;
        glGenBuffers(1, &vertices);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.size() * 2), list.data(), GL_STATIC_DRAW);
    }
    ~GlMesh() {
        glDeleteBuffers(1, &vertices);
        glDeleteBuffers(1, &indices);
    }
    void draw() const {
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        const GLsizei stride = (normals ? 6 : 3) * sizeof(float);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(0);
        if (normals) {
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
            glEnableVertexAttribArray(1);
        } else {
            glDisableVertexAttribArray(1);
        }
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr);
    }
};

void BM_ShadowedFrameStraightToOpenGl(benchmark::State& state) {
    // The device builds the shadow meshes the straight variant uploads.
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    system.set_device(&device);
    Scene scene;
    for (auto& box : scene.boxes) {
        if (!box->caster.set_method(ShadowCaster::shader_method)) state.SkipWithError("no shadow mesh");
    }
    std::string error;
    std::unique_ptr<platform::GraphicsDevice> card = platform::create_graphics_device(0, side, side, error);
    if (!card) {
        state.SkipWithError(("no graphics: " + error).c_str());
        return;
    }
    card->set_viewport({0, 0, side, side});
    const GLuint gouraud = program_of("GOURAUD");
    const GLuint volume = program_of("shadow_volume");
    const GLuint shade = program_of("shadow_shade");
    if (gouraud == 0 || volume == 0 || shade == 0) {
        state.SkipWithError("a program does not link");
        return;
    }
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    GlMesh plane(scene.plane->geometry, scene.plane->indices);
    std::vector<std::unique_ptr<GlMesh>> boxes;
    std::vector<std::unique_ptr<GlMesh>> volumes;
    for (auto& box : scene.boxes) {
        boxes.push_back(std::make_unique<GlMesh>(box->geometry, box->indices));
        auto& method = static_cast<ShaderShadowMethod&>(*box->caster.method);
        volumes.push_back(std::make_unique<GlMesh>(*method.geometry_producer, *method.index_producer));
    }
    GLuint clip_buffer = 0;
    glGenBuffers(1, &clip_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, clip_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof ClipTriangle::corners, ClipTriangle::corners, GL_STATIC_DRAW);

    const Matrix4 view_projection =
        Matrix4::multiply(scene.camera.view_matrix(), scene.camera.projection_matrix());
    const float white[4] = {1, 1, 1, 1};
    const float lamp[4] = {4, 3, 12, 1};
    auto set_matrices = [&](GLuint program, const Matrix4& world, const Matrix4& world_view_projection) {
        glUniformMatrix4fv(glGetUniformLocation(program, "world"), 1, GL_FALSE, &world.m[0][0]);
        glUniformMatrix4fv(glGetUniformLocation(program, "world_view_projection"), 1, GL_FALSE,
                           &world_view_projection.m[0][0]);
    };
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(side) * side);
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // The models, depth tested and written.
        glDisable(GL_STENCIL_TEST);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glUseProgram(gouraud);
        glUniform4fv(glGetUniformLocation(gouraud, "material_diffuse"), 1, white);
        glUniform1i(glGetUniformLocation(gouraud, "lighting"), 0);
        glUniform1i(glGetUniformLocation(gouraud, "palette_mode"), 0);
        // No colour stream: white, as the device gives.
        glDisableVertexAttribArray(2);
        glVertexAttrib4f(2, 1, 1, 1, 1);
        set_matrices(gouraud, Matrix4::identity(), view_projection);
        plane.draw();
        for (const auto& box : boxes) box->draw();
        // The volumes: both faces counted where the depth test fails.
        glUseProgram(volume);
        set_matrices(volume, Matrix4::identity(), view_projection);
        glUniform4fv(glGetUniformLocation(volume, "light_position"), 1, lamp);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glEnable(GL_DEPTH_CLAMP);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glStencilOpSeparate(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
        glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
        for (const auto& mesh : volumes) mesh->draw();
        // The shade where a count is left.
        glDisable(GL_DEPTH_CLAMP);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_DEPTH_TEST);
        glStencilMask(0);
        glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(shade);
        set_matrices(shade, Matrix4::identity(), Matrix4::identity());
        glBindBuffer(GL_ARRAY_BUFFER, clip_buffer);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        glEnableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFlush();
        glReadPixels(0, 0, side, side, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    state.counters["shadowed_pixels"] = static_cast<double>(
        std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return ((p >> 16) & 0xFF) < 0xC0; }));
    glDeleteBuffers(1, &clip_buffer);
    for (const GLuint program : {gouraud, volume, shade}) glDeleteProgram(program);
    glDeleteVertexArrays(1, &vao);
    system.set_device(nullptr);
}
BENCHMARK(BM_ShadowedFrameStraightToOpenGl)->Unit(benchmark::kMillisecond);

}  // namespace
