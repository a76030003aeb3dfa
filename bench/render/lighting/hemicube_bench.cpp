// One hemicube patch (the five views of a floor under an emitting panel,
// the reduction of the 32 x 32 target to its average, and the read-back of
// that texel) through the radiosity generator, against the same GL calls
// issued straight by the benchmark, on the same rasteriser (Mesa's
// llvmpipe, offscreen) with the demo's radiosity GLSL. The ratio of the two
// is the generator's and the device's overhead; the goal is at most 1.2.
//
// The graphics layer only makes the OpenGL context for the straight
// variant; everything after is the benchmark's own GL.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "radiosity_card.h"
#include "render/d3d9/graphics_layer.h"
#include "render/lighting/radiosity_generator.h"

namespace {

using namespace kvr;
using script::idstring;

using radiosity_bench::Card;
using radiosity_bench::Panel;
using radiosity_bench::panel_triangles;
using radiosity_bench::shaders;
using radiosity_bench::start_once;

constexpr std::int32_t resolution = 16;
constexpr float floor_side = 40.0f;
constexpr float lamp_height = 30.0f;

// The floor's middle patch, gathered again and again.
void BM_HemicubePatchThroughTheGenerator(benchmark::State& state) {
    Card card("torvan_hemicube_bench");
    if (!card.ready) {
        state.SkipWithError(("no drawing device: " + card.device.drawing_error()).c_str());
        return;
    }
    {
        Panel floor(floor_side, 0.0f, true);
        Panel lamp(floor_side, lamp_height, false);
        RadiosityGenerator generator{&card.device, false};
        generator.load_texture_generator(idstring("radiosity_effects.xml"));
        generator.set_effect(idstring("accumulator"), idstring("accumulator"));
        generator.set_renderer(idstring("hemicube"));
        generator.set_render_resolution(resolution);
        generator.add_lightmap_model(&floor.model, 0, 0.0f, 0.8f, 0, 8, 8, false, true, false, idstring(),
                                     idstring());
        generator.add_lightmap_model(&lamp.model, 1, 1.0f, 0.8f, 0, 4, 4, false, false, false, idstring(),
                                     idstring());
        if (generator.num_patches() != 64) {
            state.SkipWithError("the floor does not have 64 patches");
            return;
        }
        for (auto _ : state) generator.render_patch(36, 37, 0);
        // What the patch gathered, to set beside the straight variant's.
        const Image& gathered = *generator.models()[0]->gather_image;
        float red = 0.0f;
        std::memcpy(&red, gathered.bytes.data() + 36 * 4 * sizeof(float), sizeof red);
        state.counters["red"] = red;
    }
}
BENCHMARK(BM_HemicubePatchThroughTheGenerator)->UseRealTime()->Unit(benchmark::kMillisecond);

// Row-major 4 x 4, for points as columns.
using Matrix = std::array<float, 16>;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
    return out;
}

// The view from the eye along `forward` with `up`, looking down +z, and the
// 90-degree lens with Direct3D's depth (0 to w) that the shaders remap.
Matrix view_projection(const std::array<float, 3>& eye, const std::array<float, 3>& forward,
                       const std::array<float, 3>& up) {
    const auto cross = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                    a[0] * b[1] - a[1] * b[0]};
    };
    const auto dot = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const std::array<float, 3> right = cross(up, forward);
    const std::array<float, 3> top = cross(forward, right);
    const Matrix view{
        right[0],   right[1],   right[2],   -dot(right, eye),   top[0], top[1], top[2], -dot(top, eye),
        forward[0], forward[1], forward[2], -dot(forward, eye), 0,      0,      0,      1};
    const float near = 1.0f;
    const float far = 10000.0f;
    const Matrix lens{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, far / (far - near), -near * far / (far - near),
                      0, 0, 1, 0};
    return multiply(lens, view);
}

GLuint link_program(const std::string& name) {
    const GLuint program = glCreateProgram();
    const std::string vertex = radiosity_bench::file_text(shaders / (name + ".vert"));
    const std::string fragment = radiosity_bench::file_text(shaders / (name + ".frag"));
    for (const auto& [kind, source] :
         {std::pair{GL_VERTEX_SHADER, &vertex}, std::pair{GL_FRAGMENT_SHADER, &fragment}}) {
        const GLuint shader = glCreateShader(kind);
        const char* text = source->c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "texcoord0");
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    glDeleteProgram(program);
    return 0;
}

// A float colour target of the side, its framebuffer, and a depth buffer
// when asked.
struct Target {
    Target(std::int32_t target_side, bool depth) : side(target_side) {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, side, side, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        if (depth) {
            glGenRenderbuffers(1, &depth_buffer);
            glBindRenderbuffer(GL_RENDERBUFFER, depth_buffer);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, side, side);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      depth_buffer);
        }
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~Target() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &color);
        if (depth_buffer != 0) glDeleteRenderbuffers(1, &depth_buffer);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    std::int32_t side;
    GLuint color = 0, framebuffer = 0, depth_buffer = 0;
    bool complete = false;
};

void BM_HemicubePatchStraightToOpenGl(benchmark::State& state) {
    start_once();
    std::string error;
    const auto card = platform::create_graphics_device(0, 64, 64, error);
    if (!card) {
        state.SkipWithError(("no graphics: " + error).c_str());
        return;
    }
    const GLuint emitter = link_program("emitter");
    const GLuint accumulate = link_program("accumulate");
    if (emitter == 0 || accumulate == 0) {
        state.SkipWithError("the radiosity programs do not link");
        return;
    }
    {
        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        // The two panels, then the full-target triangle of the reduction.
        std::vector<float> vertices;
        for (const auto& [height, up] : {std::pair{0.0f, true}, std::pair{lamp_height, false}}) {
            const auto corners = radiosity_bench::panel_corners(floor_side, height, up);
            for (int corner = 0; corner < 4; ++corner) {
                const float* c = corners.data() + 8 * corner;
                vertices.insert(vertices.end(), {c[0], c[1], c[2], c[6], c[7]});
            }
        }
        vertices.insert(vertices.end(), {-1, -1, 0, 0, 0, 3, -1, 0, 0, 0, -1, 3, 0, 0, 0});
        std::vector<std::uint16_t> indices = panel_triangles(true);
        for (const std::uint16_t i : panel_triangles(false))
            indices.push_back(static_cast<std::uint16_t>(4 + i));
        GLuint buffers[2];
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
                     GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        GLuint white = 0;
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        const std::uint32_t texel = 0xFFFFFFFFu;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &texel);

        const Target hemicube(2 * resolution, true);
        std::vector<std::unique_ptr<Target>> chain;
        for (std::int32_t side = resolution; side >= 1; side >>= 1)
            chain.push_back(std::make_unique<Target>(side, false));

        // The patch above the floor's middle texel, facing up, and the
        // generator's five views: viewport, view axis and up, clip scale and
        // offset.
        const std::array<float, 3> eye{22.5f, 22.5f, 2.0f};
        struct View {
            float rect[4];
            std::array<float, 3> forward, up;
            float scale[3], offset[3];
        };
        const View views[] = {
            {{0.25f, 0.25f, 0.5f, 0.5f}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}},
            {{0.75f, 0.25f, 0.25f, 0.5f}, {1, 0, 0}, {0, 1, 0}, {2, 1, 0}, {1, 0, 0}},
            {{0.0f, 0.25f, 0.25f, 0.5f}, {-1, 0, 0}, {0, 1, 0}, {2, 1, 0}, {-1, 0, 0}},
            {{0.25f, 0.0f, 0.5f, 0.25f}, {0, 1, 0}, {0, 0, 1}, {1, 2, 0}, {0, 1, 0}},
            {{0.25f, 0.75f, 0.5f, 0.25f}, {0, -1, 0}, {0, 0, -1}, {1, 2, 0}, {0, -1, 0}},
        };
        std::vector<Matrix> view_projections;
        for (const View& view : views)
            view_projections.push_back(view_projection(eye, view.forward, view.up));
        const Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const GLint world = glGetUniformLocation(emitter, "world");
        const GLint world_view_projection = glGetUniformLocation(emitter, "world_view_projection");
        const GLint clip_scale = glGetUniformLocation(emitter, "clip_scale");
        const GLint clip_offset = glGetUniformLocation(emitter, "clip_offset");
        const GLint eye_at = glGetUniformLocation(emitter, "eye");
        const GLint patch_normal = glGetUniformLocation(emitter, "patch_normal");
        const GLint emission = glGetUniformLocation(emitter, "emission");
        const GLint diffuse = glGetUniformLocation(emitter, "diffuse_texture");
        const GLint source = glGetUniformLocation(accumulate, "diffuse_texture");
        const float emissions[2] = {0.0f, 1.0f};
        float average[4] = {};
        glDepthFunc(GL_LEQUAL);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        for (auto _ : state) {
            glBindFramebuffer(GL_FRAMEBUFFER, hemicube.framebuffer);
            glViewport(0, 0, hemicube.side, hemicube.side);
            glClearColor(0, 0, 0, 0);
            glClearDepth(1.0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            glUseProgram(emitter);
            glBindTexture(GL_TEXTURE_2D, white);
            for (std::size_t v = 0; v < std::size(views); ++v) {
                const View& view = views[v];
                const auto s = static_cast<float>(hemicube.side);
                glViewport(static_cast<GLint>(view.rect[0] * s), static_cast<GLint>(view.rect[1] * s),
                           static_cast<GLsizei>(view.rect[2] * s), static_cast<GLsizei>(view.rect[3] * s));
                for (int model = 0; model < 2; ++model) {
                    glUniformMatrix4fv(world, 1, GL_TRUE, identity.data());
                    glUniformMatrix4fv(world_view_projection, 1, GL_TRUE, view_projections[v].data());
                    glUniform3fv(clip_scale, 1, view.scale);
                    glUniform3fv(clip_offset, 1, view.offset);
                    glUniform3fv(eye_at, 1, eye.data());
                    glUniform3f(patch_normal, 0.0f, 0.0f, 1.0f);
                    glUniform1f(emission, emissions[model]);
                    glUniform1i(diffuse, 0);
                    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT,
                                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(12 * model)));
                }
            }
            // The reduction, each target half its source, down to one texel.
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glUseProgram(accumulate);
            glUniform1i(source, 0);
            GLuint from = hemicube.color;
            for (const auto& target : chain) {
                glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
                glViewport(0, 0, target->side, target->side);
                glBindTexture(GL_TEXTURE_2D, from);
                glDrawArrays(GL_TRIANGLES, 8, 3);
                from = target->color;
            }
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, average);
            benchmark::DoNotOptimize(average);
        }
        state.counters["red"] = average[0];
        glDeleteTextures(1, &white);
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &vao);
    }
    glDeleteProgram(emitter);
    glDeleteProgram(accumulate);
}
BENCHMARK(BM_HemicubePatchStraightToOpenGl)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
