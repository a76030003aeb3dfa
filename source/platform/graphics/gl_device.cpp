// The graphics device over OpenGL 3.3 core (render/d3d9/graphics_layer.h).
//
// Every device draws into a framebuffer of its own (colour RGBA8 as a
// texture, depth 24 and stencil 8 bits), so a window and an offscreen run
// give the same pixels; presenting copies it into the window, through the
// gamma ramp when the ramp is not the identity. Render targets are textures
// attached to framebuffers made per set of colour and depth targets.
//
// Direct3D's conventions are kept at this edge through the clip control
// (ARB_clip_control, required): the window origin is the upper left, so
// row 0 of every surface is the top of the picture, rectangles count rows
// from the top, a target drawn into reads as a texture with v = 0 at the
// top, and read-back pixels come top row first without turning.
//
// Threads: the device is the thread's that started it. Another thread (a
// movie playing on while the main thread loads) may only write the back
// buffer and present it. It never touches the back buffer's texture, which
// the device's thread draws into meanwhile: it leaves its picture, under a
// lock, for the device's thread to take at its next call, and shows it
// itself through a second context and a texture of that context's own,
// taken for each call and let go after it (presenting from there skips the
// gamma ramp). The two threads use the window one at a time (window_lock_):
// Mesa's software GLX keeps one image per window, shared by every context
// that draws to it, and two presents at once mix up its fields (an X error
// on MIT-SHM's put image, or a crash).
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graphics/gl_context.h"
#include "platform/graphics/gl_device.h"
#include "render/d3d9/graphics_layer.h"

namespace kvr::platform {

namespace {

class GlDevice;
GlDevice* current_device = nullptr;

constexpr const char* attribute_names[vertex_input_count] = {
    "position",  "normal",         "color",          "texcoord0",     "tangent",
    "binormal",  "texcoord1",      "blend_indices",  "blend_weights", "texcoord2",
    "texcoord3", "blend_indices1", "blend_weights1", "height_pixel"};
constexpr const char* sampler_names[ShaderConstants::max_textures] = {
    "diffuse_texture", "bump_normal_texture", "self_illumination_texture", "reflection_texture"};
constexpr GLint cube_unit = ShaderConstants::max_textures;
// A program's own samplers follow the cube's unit, the instance arrays
// theirs.
constexpr GLint first_named_unit = cube_unit + 1;
constexpr GLint instance_unit = first_named_unit + ShaderConstants::max_named_textures;
// Texels of one instance: its matrix rows, then (after every matrix) its tint.
constexpr std::int32_t instance_texels = 5;
// The palette's uniform block: matrices, then colours.
constexpr GLuint palette_binding = 0;
constexpr std::size_t palette_matrix_bytes = Palette::max_entries * 16 * sizeof(float);
constexpr std::size_t palette_bytes = palette_matrix_bytes + Palette::max_entries * 4 * sizeof(float);

// A switch's value before any draw set it: none it takes.
constexpr GLint unsent = std::numeric_limits<GLint>::min();

struct Program {
    GLuint id = 0;
    GLint world = -1;
    GLint world_view_projection = -1;
    GLint diffuse = -1;
    GLint ambient = -1;
    GLint light_count = -1;
    GLint light_position = -1;
    GLint light_color = -1;
    GLint light_range = -1;
    GLint light_direction = -1;
    GLint vertex_color = -1;
    GLint lighting = -1;
    GLint ambient_cube = -1;
    GLint eye = -1;
    GLint fog_mode = -1;
    GLint fog_color = -1;
    GLint fog = -1;
    GLint reflecting = -1;
    GLint palette_mode = -1;
    GLint palette_first = -1;
    GLint palette_colors = -1;
    GLint blend_weight_count = -1;
    GLint instance_count = -1;
    GLint instance_data = -1;
    // The program's own variables and their locations, in one order, and
    // the texture unit of each own texture (-1 for the others).
    std::vector<ProgramVariable> variables;
    std::vector<std::pair<GLint, GLenum>> variable_locations;
    std::int32_t named_samplers = 0;
    // Passes with the same two stages share the program: the creations
    // not yet destroyed, and where it is found by its stages.
    std::int32_t users = 1;
    std::map<std::pair<std::string, std::string>, GLuint>::iterator by_stages;
    // What the uniforms hold (GL keeps them per program), so that a draw
    // sends only what changed: the engine's constants once a draw sent
    // them, the own variables' values (16 floats each) and whether each was
    // sent (a program may give one a starting value), and the switches of
    // the palette and the cube.
    bool sent_known = false;
    ShaderConstants sent;
    std::vector<float> custom_sent;
    std::vector<bool> custom_known;
    std::array<GLint, 6> switches_sent{unsent, unsent, unsent, unsent, unsent, unsent};
};

// The switches' places in Program::switches_sent.
enum Switch : std::size_t { palette_mode_switch, palette_first_switch, palette_colors_switch,
                            blend_weight_count_switch, instance_count_switch, reflecting_switch };

// An int uniform, unless it holds the value already.
void set_switch(Program& program, GLint location, Switch which, GLint value) {
    GLint& sent = program.switches_sent[which];
    if (location < 0 || sent == value) return;
    glUniform1i(location, value);
    sent = value;
}

// A uniform that ShaderConstants fills: where, its name, its type and
// whether it is an array.
struct EngineUniform {
    GLint* location;
    const char* name;
    GLenum type;
    bool array;
};

// The uniforms of a program that the engine's constants do not fill,
// outside uniform blocks: the custom variables an atom's parameters fill.
// A uniform of an engine name but of another type or shape (a pass's own
// vec3 "light_position") is the program's own.
void find_variables(Program& program, std::span<const EngineUniform> engine) {
    GLint count = 0;
    glGetProgramiv(program.id, GL_ACTIVE_UNIFORMS, &count);
    std::array<char, 256> name{};
    for (GLint i = 0; i < count; ++i) {
        const auto index = static_cast<GLuint>(i);
        GLint block = -1;
        glGetActiveUniformsiv(program.id, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        GLint size = 0;
        GLenum type = 0;
        GLsizei length = 0;
        glGetActiveUniform(program.id, index, static_cast<GLsizei>(name.size()), &length, &size, &type,
                           name.data());
        if (block >= 0 || length <= 0) continue;
        std::string_view text(name.data(), static_cast<std::size_t>(length));
        const bool array = text.ends_with("[0]");
        if (array) text.remove_suffix(3);
        const auto own = std::find_if(engine.begin(), engine.end(),
                                      [&](const EngineUniform& uniform) { return text == uniform.name; });
        if (own != engine.end()) {
            if (own->type == type && own->array == array) continue;
            *own->location = -1;
        }
        if (array) continue;
        ProgramVariable variable{std::string(text), ProgramVariable::Type::vector};
        const bool channel = text == "reflection_cube" ||
                             std::find(std::begin(sampler_names), std::end(sampler_names), text) != std::end(sampler_names);
        switch (type) {
            case GL_SAMPLER_2D:
            case GL_SAMPLER_CUBE:
                if (channel || program.named_samplers >= ShaderConstants::max_named_textures) continue;
                variable.type = type == GL_SAMPLER_2D ? ProgramVariable::Type::texture : ProgramVariable::Type::cube_texture;
                ++program.named_samplers;
                break;
            case GL_FLOAT:
                variable.type = ProgramVariable::Type::number;
                break;
            case GL_FLOAT_VEC2:
            case GL_FLOAT_VEC3:
            case GL_FLOAT_VEC4:
                break;
            case GL_FLOAT_MAT4:
                variable.type = ProgramVariable::Type::matrix;
                break;
            default:
                continue;
        }
        program.variable_locations.emplace_back(glGetUniformLocation(program.id, variable.name.c_str()),
                                                type);
        program.variables.push_back(std::move(variable));
    }
}

// How a format goes to GL: internal format, then format and type of the
// data (compressed formats have none), and a swizzle for the formats GL
// has no exact match of.
struct GlFormat {
    GLenum internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool compressed = false;
};

GlFormat gl_format(PixelFormat format) {
    switch (format) {
        case PixelFormat::a8r8g8b8:
            return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case PixelFormat::x8r8g8b8:
            return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE};
        case PixelFormat::r8g8b8:
            return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE};
        case PixelFormat::r5g6b5:
            return {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        case PixelFormat::x1r5g5b5:
            return {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
        case PixelFormat::a1r5g5b5:
            return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
        case PixelFormat::a4r4g4b4:
            return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
        case PixelFormat::l8:
            return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
        case PixelFormat::a8:
            return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        case PixelFormat::a8l8:
            return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_GREEN}};
        case PixelFormat::dxt1:
            return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
        case PixelFormat::dxt3:
            return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
        case PixelFormat::dxt5:
            return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
        case PixelFormat::a32b32g32r32f:
            return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    }
    return {};
}

GLenum primitive_mode(Primitive primitive) {
    switch (primitive) {
        case Primitive::points:
            return GL_POINTS;
        case Primitive::lines:
            return GL_LINES;
        case Primitive::line_strip:
            return GL_LINE_STRIP;
        case Primitive::triangles:
            return GL_TRIANGLES;
        case Primitive::triangle_strip:
            return GL_TRIANGLE_STRIP;
        case Primitive::triangle_fan:
            return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

GLenum blend_factor(std::int32_t code) {
    static constexpr GLenum factors[] = {GL_ZERO,
                                         GL_ONE,
                                         GL_SRC_COLOR,
                                         GL_ONE_MINUS_SRC_COLOR,
                                         GL_SRC_ALPHA,
                                         GL_ONE_MINUS_SRC_ALPHA,
                                         GL_DST_ALPHA,
                                         GL_ONE_MINUS_DST_ALPHA,
                                         GL_DST_COLOR,
                                         GL_ONE_MINUS_DST_COLOR,
                                         GL_SRC_ALPHA_SATURATE};
    return code >= 0 && code <= 10 ? factors[code] : GL_ONE;
}

GLenum blend_equation(std::int32_t code) {
    static constexpr GLenum equations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN,
                                           GL_MAX};
    return code >= 0 && code <= 4 ? equations[code] : GL_FUNC_ADD;
}

std::string shader_log(GLuint shader, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(shader, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (program)
        glGetProgramInfoLog(shader, length, nullptr, log.data());
    else
        glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

GLuint compile(GLenum kind, const std::string& source, std::string& error) {
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) return shader;
    if (error.empty()) error = (kind == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + shader_log(shader, false);
    glDeleteShader(shader);
    return 0;
}

GLuint link(const std::string& vertex, const std::string& fragment, std::string& error) {
    const GLuint stages[2] = {compile(GL_VERTEX_SHADER, vertex, error), compile(GL_FRAGMENT_SHADER, fragment, error)};
    if (stages[0] == 0 || stages[1] == 0) {
        for (GLuint stage : stages) glDeleteShader(stage);
        return 0;
    }
    const GLuint id = glCreateProgram();
    for (GLuint stage : stages) glAttachShader(id, stage);
    for (int i = 0; i < vertex_input_count; ++i) glBindAttribLocation(id, static_cast<GLuint>(i), attribute_names[i]);
    glLinkProgram(id);
    for (GLuint stage : stages) glDeleteShader(stage);
    GLint linked = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        error = "link: " + shader_log(id, true);
        glDeleteProgram(id);
        return 0;
    }
    return id;
}

// The pass that shows the back buffer through the gamma ramp.
constexpr const char* gamma_vertex = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0;
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";
constexpr const char* gamma_fragment = R"(#version 330 core
uniform sampler2D picture;
uniform sampler2D ramp;
in vec2 uv;
out vec4 pixel;
void main() {
    vec4 c = texture(picture, uv);
    ivec3 at = ivec3(c.rgb * 255.0 + 0.5);
    pixel = vec4(texelFetch(ramp, ivec2(at.r, 0), 0).r, texelFetch(ramp, ivec2(at.g, 1), 0).r,
                 texelFetch(ramp, ivec2(at.b, 2), 0).r, c.a);
}
)";

// The colour targets in order, then the depth target.
using TargetSet = std::array<std::uint32_t, GraphicsDevice::max_color_targets + 1>;

struct TextureInfo {
    GLenum target = GL_TEXTURE_2D;
    // Render targets only.
    bool render_target = false;
    TargetFormat format = TargetFormat::color;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class GlDevice final : public GraphicsDevice {
public:
    explicit GlDevice(std::unique_ptr<GlContext> context) : context_(std::move(context)) {}

    ~GlDevice() override {
        if (activate()) {
            for (const auto& [id, program] : programs_) glDeleteProgram(id);
            for (const auto& [pair, framebuffer] : target_framebuffers_) glDeleteFramebuffers(1, &framebuffer);
            for (const auto& [name, info] : textures_) glDeleteTextures(1, &name);
            // The other thread's texture too: the contexts share textures.
            const GLuint own[] = {white_, white_cube_, ramp_texture_, other_texture_};
            glDeleteTextures(4, own);
            if (gamma_program_ != 0) glDeleteProgram(gamma_program_);
            if (palette_buffer_ != 0) glDeleteBuffers(1, &palette_buffer_);
            if (instance_buffer_ != 0) glDeleteBuffers(1, &instance_buffer_);
            if (instance_texture_ != 0) glDeleteTextures(1, &instance_texture_);
            release_framebuffer();
            if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
            glFinish();
        }
        if (current_device == this) current_device = nullptr;
        other_context_.reset();
        context_.reset();
    }

    // The objects every draw needs; false when the context does not work.
    bool start(std::int32_t width, std::int32_t height, std::string& error) {
        if (!context_->make_current()) {
            error = "the OpenGL context cannot be made current";
            return false;
        }
        current_device = this;
        owner_ = std::this_thread::get_id();
        other_context_ = context_->make_shared();
        if (epoxy_gl_version() < 33) {
            error = "OpenGL 3.3 is not offered";
            return false;
        }
        if (epoxy_gl_version() < 45 && !epoxy_has_gl_extension("GL_ARB_clip_control")) {
            error = "OpenGL offers no clip control (ARB_clip_control)";
            return false;
        }
        compressed_ = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
        depth_bounds_ = epoxy_has_gl_extension("GL_EXT_depth_bounds_test");
        // The instance arrays: one buffer texture of four-float texels.
        GLint texels = 0;
        glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texels);
        max_instances_ = texels / instance_texels;
        glGenBuffers(1, &instance_buffer_);
        glBindBuffer(GL_TEXTURE_BUFFER, instance_buffer_);
        glBufferData(GL_TEXTURE_BUFFER, 16, nullptr, GL_STREAM_DRAW);
        glGenTextures(1, &instance_texture_);
        glBindTexture(GL_TEXTURE_BUFFER, instance_texture_);
        glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, instance_buffer_);
        glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(1, &palette_buffer_);
        glBindBuffer(GL_UNIFORM_BUFFER, palette_buffer_);
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(palette_bytes), nullptr, GL_DYNAMIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, palette_binding, palette_buffer_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const std::uint32_t white_pixel = 0xFFFFFFFF;
        glGenTextures(1, &white_);
        glBindTexture(GL_TEXTURE_2D, white_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white_pixel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glGenTextures(1, &white_cube_);
        glBindTexture(GL_TEXTURE_CUBE_MAP, white_cube_);
        forget_bindings();
        for (GLenum face = 0; face < 6; ++face)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         &white_pixel);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glEnable(GL_SCISSOR_TEST);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        glDepthFunc(GL_LEQUAL);
        for (int i = 0; i < 256; ++i) {
            const auto entry = static_cast<std::uint16_t>(i * 257);
            ramp_[static_cast<std::size_t>(i)] = ramp_[static_cast<std::size_t>(256 + i)] =
                ramp_[static_cast<std::size_t>(512 + i)] = entry;
        }
        if (!resize(width, height)) {
            error = "OpenGL cannot make a back buffer of that size";
            return false;
        }
        return true;
    }

    bool has_depth_bounds() const override { return depth_bounds_; }
    std::int32_t max_instances() const override { return max_instances_; }
    bool reads_instance_arrays(std::uint32_t program) const override {
        const auto found = programs_.find(program);
        return found != programs_.end() && found->second.instance_data >= 0;
    }

    std::string description() const override {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        return std::string(renderer != nullptr ? renderer : "OpenGL") + " (" + (version != nullptr ? version : "") +
               ")";
    }

    bool resize(std::int32_t width, std::int32_t height) override {
        if (!activate() || width < 1 || height < 1) return false;
        GLint largest = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
        if (width > largest || height > largest) return false;
        release_framebuffer();
        glGenTextures(1, &color_);
        forget_bindings();
        glBindTexture(GL_TEXTURE_2D, color_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            release_framebuffer();
            return false;
        }
        {
            // A picture left for the old size has nowhere to go.
            std::lock_guard guard(shared_lock_);
            width_ = width;
            height_ = height;
            pending_picture_.clear();
            picture_pending_ = false;
        }
        drawing_ = framebuffer_;
        set_viewport({0, 0, width, height});
        return true;
    }

    void set_viewport(const std::array<std::int32_t, 4>& pixels) override {
        if (!activate()) return;
        viewport_ = pixels;
        glViewport(pixels[0], pixels[1], std::max(pixels[2], 0), std::max(pixels[3], 0));
        scissor(pixels);
    }

    void clear(const std::array<std::int32_t, 4>& pixels, std::uint32_t flags, std::uint32_t argb) override {
        if (!activate() || flags == 0) return;
        scissor(pixels);
        // The masks set here are the draws' states too.
        states_known_ = false;
        GLbitfield mask = 0;
        if ((flags & 1) != 0 && drawing_has_color_) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
                         static_cast<float>(argb >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & 2) != 0) {
            glDepthMask(GL_TRUE);
            glClearDepth(1.0);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if ((flags & 4) != 0) {
            glStencilMask(0xFF);
            glClearStencil(0);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask != 0) glClear(mask);
        scissor(viewport_);
    }

    std::uint32_t create_buffer(bool indices, const void* data, std::size_t bytes, bool dynamic) override {
        if (!activate()) return 0;
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        const GLenum target = indices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
        glBindBuffer(target, buffer);
        glBufferData(target, static_cast<GLsizeiptr>(bytes), data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        buffer_targets_[buffer] = target;
        return buffer;
    }

    void write_buffer(std::uint32_t buffer, const void* data, std::size_t bytes) override {
        const auto found = buffer_targets_.find(buffer);
        if (!activate() || found == buffer_targets_.end()) return;
        glBindBuffer(found->second, buffer);
        glBufferData(found->second, static_cast<GLsizeiptr>(bytes), data, GL_DYNAMIC_DRAW);
    }

    void destroy_buffer(std::uint32_t buffer) override {
        if (!activate() || buffer_targets_.erase(buffer) == 0) return;
        // The vertex array lets go of it: the next draw points its inputs anew.
        bound_streams_.clear();
        streams_known_ = false;
        const GLuint name = buffer;
        glDeleteBuffers(1, &name);
    }

    std::uint32_t create_texture(const TextureDescription& description, const void* data) override {
        const std::int32_t width = description.width;
        const std::int32_t height = description.height;
        if (!activate() || width < 1 || height < 1 || description.levels < 1 || data == nullptr) return 0;
        if (description.cube && width != height) return 0;
        const GlFormat format = gl_format(description.format);
        if (format.compressed && !compressed_) return 0;
        const GLenum target = description.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        forget_bindings();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(target, texture);
        while (glGetError() != GL_NO_ERROR) {
        }
        const auto* at = static_cast<const std::uint8_t*>(data);
        for (int face = 0; face < (description.cube ? 6 : 1); ++face) {
            const GLenum image = description.cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : target;
            for (std::int32_t level = 0; level < description.levels; ++level) {
                const std::int32_t w = std::max(width >> level, 1);
                const std::int32_t h = std::max(height >> level, 1);
                const std::size_t bytes = texture_level_bytes(description.format, w, h);
                // Row 0 is the image's top row, where v = 0 lies, as in
                // Direct3D.
                if (format.compressed)
                    glCompressedTexImage2D(image, level, format.internal, w, h, 0, static_cast<GLsizei>(bytes), at);
                else
                    glTexImage2D(image, level, static_cast<GLint>(format.internal), w, h, 0, format.format,
                                 format.type, at);
                at += bytes;
            }
        }
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return 0;
        }
        glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
        bool mipmapped = description.levels > 1;
        if (!mipmapped && !format.compressed) {
            glGenerateMipmap(target);
            mipmapped = true;
        } else {
            // Only the levels given: a shorter chain is still complete.
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, description.levels - 1);
        }
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint wrap = description.cube ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
        textures_[texture] = {target};
        return texture;
    }

    std::uint32_t create_render_target(TargetFormat format, std::int32_t width, std::int32_t height) override {
        if (!activate() || width < 1 || height < 1) return 0;
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        if (width > largest || height > largest) return 0;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        forget_bindings();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        switch (format) {
            case TargetFormat::color:
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
                break;
            case TargetFormat::r32f:
                glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, width, height, 0, GL_RED, GL_FLOAT, nullptr);
                break;
            case TargetFormat::rgba32f:
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
                break;
            case TargetFormat::depth:
                glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, width, height, 0, GL_DEPTH_STENCIL,
                             GL_UNSIGNED_INT_24_8, nullptr);
                break;
        }
        if (format == TargetFormat::depth) {
            // Read as a grey level, as Direct3D shows a depth texture.
            const GLint grey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, grey);
        }
        const bool linear = format == TargetFormat::color;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return 0;
        }
        textures_[texture] = {GL_TEXTURE_2D, true, format, width, height};
        return texture;
    }

    void destroy_texture(std::uint32_t texture) override {
        const auto found = textures_.find(texture);
        if (!activate() || found == textures_.end()) return;
        if (found->second.render_target) {
            if (std::ranges::count(bound_targets_, texture) != 0) set_render_targets(0, 0);
            for (auto it = target_framebuffers_.begin(); it != target_framebuffers_.end();) {
                if (std::ranges::count(it->first, texture) == 0) {
                    ++it;
                    continue;
                }
                glDeleteFramebuffers(1, &it->second);
                it = target_framebuffers_.erase(it);
            }
        }
        textures_.erase(found);
        const GLuint name = texture;
        glDeleteTextures(1, &name);
        forget_bindings();
    }

    using GraphicsDevice::set_render_targets;

    void set_render_targets(const ColorTargets& colors, std::uint32_t depth) override {
        if (!activate()) return;
        TargetSet targets{};
        for (std::size_t i = 0; i < colors.size(); ++i)
            targets[i] = is_target(colors[i], false) ? colors[i] : 0;
        targets.back() = is_target(depth, true) ? depth : 0;
        bound_targets_ = targets;
        const bool any_color =
            std::any_of(targets.begin(), targets.end() - 1, [](std::uint32_t t) { return t != 0; });
        drawing_has_color_ = any_color || targets.back() == 0;
        drawing_ = targets == TargetSet{} ? framebuffer_ : target_framebuffer(targets);
        glBindFramebuffer(GL_FRAMEBUFFER, drawing_);
    }

    bool read_render_target(std::uint32_t target, void* destination) override {
        const auto found = textures_.find(target);
        if (!activate() || destination == nullptr || found == textures_.end() || !found->second.render_target)
            return false;
        const TextureInfo& info = found->second;
        const bool depth = info.format == TargetFormat::depth;
        TargetSet alone{};
        (depth ? alone.back() : alone.front()) = target;
        const GLuint framebuffer = target_framebuffer(alone);
        if (framebuffer == 0) return false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        while (glGetError() != GL_NO_ERROR) {
        }
        switch (info.format) {
            case TargetFormat::color:
                glReadPixels(0, 0, info.width, info.height, GL_BGRA, GL_UNSIGNED_BYTE, destination);
                break;
            case TargetFormat::r32f:
                glReadPixels(0, 0, info.width, info.height, GL_RED, GL_FLOAT, destination);
                break;
            case TargetFormat::rgba32f:
                glReadPixels(0, 0, info.width, info.height, GL_RGBA, GL_FLOAT, destination);
                break;
            case TargetFormat::depth:
                glReadPixels(0, 0, info.width, info.height, GL_DEPTH_COMPONENT, GL_FLOAT, destination);
                break;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, drawing_);
        return glGetError() == GL_NO_ERROR;
    }

    void set_gamma_ramp(const std::array<std::uint16_t, 768>& ramp) override {
        ramp_ = ramp;
        ramp_identity_ = true;
        for (int i = 0; i < 768; ++i) {
            if (ramp[static_cast<std::size_t>(i)] >> 8 != (i & 255)) ramp_identity_ = false;
        }
        ramp_written_ = false;
    }

    std::uint32_t create_program(const std::string& vertex, const std::string& fragment, std::string& error) override {
        if (!activate()) {
            error = "no OpenGL context";
            return 0;
        }
        // Each linked program holds about a megabyte of the software
        // rasteriser's compiled code, the same again for the same stages.
        auto [stages, fresh] = programs_by_stages_.try_emplace({vertex, fragment}, 0);
        if (!fresh) {
            ++programs_.at(stages->second).users;
            return stages->second;
        }
        const GLuint id = link(vertex, fragment, error);
        if (id == 0) {
            programs_by_stages_.erase(stages);
            return 0;
        }
        stages->second = id;
        Program program;
        program.id = id;
        program.by_stages = stages;
        const EngineUniform uniforms[] = {
            {&program.world, "world", GL_FLOAT_MAT4, false},
            {&program.world_view_projection, "world_view_projection", GL_FLOAT_MAT4, false},
            {&program.diffuse, "material_diffuse", GL_FLOAT_VEC4, false},
            {&program.ambient, "ambient", GL_FLOAT_VEC4, false},
            {&program.light_count, "light_count", GL_INT, false},
            {&program.light_position, "light_position", GL_FLOAT_VEC4, true},
            {&program.light_color, "light_color", GL_FLOAT_VEC4, true},
            {&program.light_range, "light_range", GL_FLOAT_VEC4, true},
            {&program.light_direction, "light_direction", GL_FLOAT_VEC4, true},
            {&program.vertex_color, "vertex_color", GL_BOOL, false},
            {&program.lighting, "lighting", GL_BOOL, false},
            {&program.ambient_cube, "ambient_cube", GL_FLOAT_VEC4, true},
            {&program.eye, "eye", GL_FLOAT_VEC3, false},
            {&program.fog_mode, "fog_mode", GL_INT, false},
            {&program.fog_color, "fog_color", GL_FLOAT_VEC4, false},
            {&program.fog, "fog", GL_FLOAT_VEC3, false},
            {&program.reflecting, "reflecting", GL_BOOL, false},
            {&program.palette_mode, "palette_mode", GL_INT, false},
            {&program.palette_first, "palette_first", GL_INT, false},
            {&program.palette_colors, "palette_colors", GL_BOOL, false},
            {&program.blend_weight_count, "blend_weight_count", GL_INT, false},
            {&program.instance_count, "instance_count", GL_INT, false},
            {&program.instance_data, "instance_data", GL_SAMPLER_BUFFER, false},
        };
        for (const EngineUniform& uniform : uniforms)
            *uniform.location = glGetUniformLocation(id, uniform.name);
        find_variables(program, uniforms);
        glUseProgram(id);
        used_program_ = id;
        for (int unit = 0; unit < ShaderConstants::max_textures; ++unit) {
            const GLint sampler = glGetUniformLocation(id, sampler_names[unit]);
            if (sampler >= 0) glUniform1i(sampler, unit);
        }
        if (const GLint cube = glGetUniformLocation(id, "reflection_cube"); cube >= 0) glUniform1i(cube, cube_unit);
        if (program.instance_data >= 0) glUniform1i(program.instance_data, instance_unit);
        GLint named_unit = first_named_unit;
        for (const auto& [location, type] : program.variable_locations) {
            if (type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE) glUniform1i(location, named_unit++);
        }
        if (const GLuint block = glGetUniformBlockIndex(id, "Palette"); block != GL_INVALID_INDEX)
            glUniformBlockBinding(id, block, palette_binding);
        programs_[id] = program;
        return id;
    }

    std::vector<ProgramVariable> program_variables(std::uint32_t program) override {
        const auto found = programs_.find(program);
        return found != programs_.end() ? found->second.variables : std::vector<ProgramVariable>{};
    }

    void destroy_program(std::uint32_t program) override {
        const auto found = programs_.find(program);
        if (!activate() || found == programs_.end() || --found->second.users > 0) return;
        programs_by_stages_.erase(found->second.by_stages);
        programs_.erase(found);
        if (used_program_ == program) used_program_ = 0;
        glDeleteProgram(program);
    }

    void draw(const DrawCall& call, const ShaderConstants& constants) override {
        const auto found = programs_.find(call.program);
        if (!activate() || found == programs_.end() || call.count <= 0) return;
        if (call.instances < 1 || (call.instances > 1 && call.instances > max_instances_)) return;
        Program& program = found->second;
        if (used_program_ != program.id) {
            glUseProgram(program.id);
            used_program_ = program.id;
        }
        set_constants(program, constants);
        set_palette(program, call.palette);
        bool reflecting = false;
        // No cube while nothing reflects: the engine's passes read it only
        // when `reflecting`, yet the software rasteriser samples a bound
        // one for every pixel all the same.
        GLuint cube = 0;
        for (int unit = 0; unit < ShaderConstants::max_textures; ++unit) {
            GLuint texture = constants.textures[static_cast<std::size_t>(unit)];
            const auto known = textures_.find(texture);
            if (known == textures_.end()) {
                texture = white_;
            } else if (known->second.target == GL_TEXTURE_CUBE_MAP) {
                cube = texture;
                reflecting = true;
                texture = white_;
            }
            bind_texture(unit, GL_TEXTURE_2D, texture);
        }
        bind_texture(cube_unit, GL_TEXTURE_CUBE_MAP, cube);
        bind_named_textures(program, constants);
        set_switch(program, program.reflecting, reflecting_switch, reflecting ? 1 : 0);
        bind_streams(call.streams);
        if (!states_known_ || !(call.states == applied_states_) || call.wireframe != applied_wireframe_) {
            apply_states(call.states, call.wireframe);
            applied_states_ = call.states;
            applied_wireframe_ = call.wireframe;
            states_known_ = true;
        }
        const GLenum mode = primitive_mode(call.primitive);
        if (call.index_buffer != 0) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, call.index_buffer);
            const auto* indices = reinterpret_cast<const void*>(call.index_offset);
            if (call.instances > 1)
                glDrawElementsInstancedBaseVertex(mode, call.count, GL_UNSIGNED_SHORT, indices, call.instances,
                                                  call.first_vertex);
            else
                glDrawElementsBaseVertex(mode, call.count, GL_UNSIGNED_SHORT, indices, call.first_vertex);
        } else if (call.instances > 1) {
            glDrawArraysInstanced(mode, call.first_vertex, call.count, call.instances);
        } else {
            glDrawArrays(mode, call.first_vertex, call.count);
        }
    }

    bool present() override {
        if (std::this_thread::get_id() != owner_) return present_from_other_thread();
        if (!activate()) return false;
        int width = 0;
        int height = 0;
        if (!context_->window_size(width, height)) {
            glFlush();
            return true;
        }
        glDisable(GL_SCISSOR_TEST);
        std::lock_guard window(window_lock_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (ramp_identity_) {
            // The window's rows run from the bottom.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
            glBlitFramebuffer(0, 0, width_, height_, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        } else {
            show_through_ramp(width, height);
        }
        glEnable(GL_SCISSOR_TEST);
        const bool shown = context_->swap();
        glBindFramebuffer(GL_FRAMEBUFFER, drawing_);
        return shown;
    }

    bool read_back_buffer(void* destination) override {
        if (!activate() || framebuffer_ == 0) return false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, destination);
        glBindFramebuffer(GL_FRAMEBUFFER, drawing_);
        if (glGetError() != GL_NO_ERROR) return false;
        if (!ramp_identity_) {
            auto* bytes = static_cast<std::uint8_t*>(destination);
            const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
            for (std::size_t i = 0; i < count; ++i, bytes += 4) {
                // B, G, R through the blue, green and red ramps.
                for (std::size_t c = 0; c < 3; ++c) bytes[c] = static_cast<std::uint8_t>(ramp_[(2 - c) * 256 + bytes[c]] >> 8);
            }
        }
        return true;
    }

    bool write_back_buffer(const void* source, std::int32_t width, std::int32_t height) override {
        if (std::this_thread::get_id() != owner_) return write_from_other_thread(source, width, height);
        if (!activate() || framebuffer_ == 0 || source == nullptr || width != width_ || height != height_)
            return false;
        while (glGetError() != GL_NO_ERROR) {
        }
        forget_bindings();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, color_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, source);
        return glGetError() == GL_NO_ERROR;
    }

private:
    bool write_from_other_thread(const void* source, std::int32_t width, std::int32_t height) {
        if (!other_context_ || source == nullptr) return false;
        {
            std::lock_guard guard(shared_lock_);
            if (width_ <= 0 || width != width_ || height != height_) return false;
            const auto* bytes = static_cast<const std::uint8_t*>(source);
            pending_picture_.assign(bytes, bytes + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
            picture_pending_ = true;
        }
        // Binding the context binds the window too.
        std::lock_guard window(window_lock_);
        if (!other_context_->make_current()) return false;
        while (glGetError() != GL_NO_ERROR) {
        }
        if (other_texture_ == 0 || other_width_ != width || other_height_ != height) {
            if (other_texture_ == 0) glGenTextures(1, &other_texture_);
            glBindTexture(GL_TEXTURE_2D, other_texture_);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            other_width_ = width;
            other_height_ = height;
        }
        glBindTexture(GL_TEXTURE_2D, other_texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, source);
        const bool written = glGetError() == GL_NO_ERROR;
        glFinish();
        other_context_->release();
        return written;
    }

    bool present_from_other_thread() {
        std::lock_guard window(window_lock_);
        if (!other_context_ || other_texture_ == 0 || !other_context_->make_current()) return false;
        int width = 0;
        int height = 0;
        bool shown = true;
        if (other_context_->window_size(width, height)) {
            // Framebuffers are not shared: the picture is read through one of
            // this context's own.
            GLuint read = 0;
            glGenFramebuffers(1, &read);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, other_texture_, 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, other_width_, other_height_, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                              GL_LINEAR);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &read);
            shown = other_context_->swap();
        }
        glFinish();
        other_context_->release();
        return shown;
    }

    bool activate() {
        if (current_device != this || !context_->is_current()) {
            std::unique_lock window(window_lock_);
            if (!context_->make_current()) return false;
            window.unlock();
            current_device = this;
            if (drawing_ != 0) glBindFramebuffer(GL_FRAMEBUFFER, drawing_);
        }
        if (picture_pending_.load(std::memory_order_acquire)) take_pending_picture();
        return true;
    }

    // The picture another thread wrote becomes the back buffer's, on this
    // thread, before anything else reads or draws it.
    void take_pending_picture() {
        std::lock_guard guard(shared_lock_);
        if (!picture_pending_) return;
        picture_pending_ = false;
        const std::size_t bytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
        if (color_ == 0 || pending_picture_.size() != bytes) return;
        forget_bindings();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, color_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pending_picture_.data());
    }

    void release_framebuffer() {
        if (framebuffer_ == 0) return;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &color_);
        glDeleteRenderbuffers(1, &depth_);
        // Target framebuffers that borrow the old depth surface go too.
        for (auto it = target_framebuffers_.begin(); it != target_framebuffers_.end();) {
            if (it->first.back() != 0) {
                ++it;
                continue;
            }
            glDeleteFramebuffers(1, &it->second);
            it = target_framebuffers_.erase(it);
        }
        framebuffer_ = color_ = depth_ = 0;
        {
            std::lock_guard guard(shared_lock_);
            width_ = height_ = 0;
            pending_picture_.clear();
            picture_pending_ = false;
        }
        bound_targets_ = {};
        drawing_ = 0;
        drawing_has_color_ = true;
    }

    bool is_target(std::uint32_t texture, bool depth) const {
        const auto found = textures_.find(texture);
        return found != textures_.end() && found->second.render_target &&
               (found->second.format == TargetFormat::depth) == depth;
    }

    // The framebuffer of the set, made on first use; 0 when GL refuses it.
    GLuint target_framebuffer(const TargetSet& targets) {
        if (const auto found = target_framebuffers_.find(targets); found != target_framebuffers_.end())
            return found->second;
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        std::array<GLenum, max_color_targets> buffers{};
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
            buffers[i] = targets[i] != 0 ? attachment : GL_NONE;
            if (targets[i] != 0)
                glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, targets[i], 0);
        }
        glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
        glReadBuffer(targets[0] != 0 ? GL_COLOR_ATTACHMENT0 : GL_NONE);
        const std::uint32_t depth = targets.back();
        if (depth != 0)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
        else
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, drawing_);
        if (!complete) {
            glDeleteFramebuffers(1, &framebuffer);
            return 0;
        }
        target_framebuffers_.emplace(targets, framebuffer);
        return framebuffer;
    }

    void scissor(const std::array<std::int32_t, 4>& pixels) {
        glScissor(pixels[0], pixels[1], std::max(pixels[2], 0), std::max(pixels[3], 0));
    }

    // The units' bindings are not known any more (a texture was made or
    // deleted through them, or its name may come again).
    void forget_bindings() { bound_textures_.fill(~GLuint{0}); }

    void bind_texture(GLint unit, GLenum target, GLuint texture) {
        GLuint& bound = bound_textures_[static_cast<std::size_t>(unit)];
        if (bound == texture) return;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(target, texture);
        bound = texture;
    }

    void show_through_ramp(int width, int height) {
        if (gamma_program_ == 0) {
            std::string error;
            gamma_program_ = link(gamma_vertex, gamma_fragment, error);
            if (gamma_program_ == 0) return;
            glUseProgram(gamma_program_);
            used_program_ = gamma_program_;
            glUniform1i(glGetUniformLocation(gamma_program_, "picture"), 0);
            glUniform1i(glGetUniformLocation(gamma_program_, "ramp"), 1);
            glGenTextures(1, &ramp_texture_);
            forget_bindings();
            glBindTexture(GL_TEXTURE_2D, ramp_texture_);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        bind_texture(1, GL_TEXTURE_2D, ramp_texture_);
        if (!ramp_written_) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R16, 256, 3, 0, GL_RED, GL_UNSIGNED_SHORT, ramp_.data());
            ramp_written_ = true;
        }
        bind_texture(0, GL_TEXTURE_2D, color_);
        glUseProgram(gamma_program_);
        used_program_ = gamma_program_;
        states_known_ = false;
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // The window's rows run from the bottom: the clip control turns
        // them, the pass's texture coordinates turn them back.
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glViewport(viewport_[0], viewport_[1], std::max(viewport_[2], 0), std::max(viewport_[3], 0));
    }

    static void set_constants(Program& program, const ShaderConstants& constants) {
        // Row vectors times row-major matrices: GL reads the rows as
        // columns, so its matrix times a column vector is the same product.
        // Compared bit for bit: -0 and 0 may differ in a program.
        const ShaderConstants& sent = program.sent;
        const bool known = program.sent_known;
        const auto fresh = [known](const auto& old, const auto& value) {
            return !known || std::memcmp(&old, &value, sizeof value) != 0;
        };
        if (program.world >= 0 && fresh(sent.world, constants.world))
            glUniformMatrix4fv(program.world, 1, GL_FALSE, constants.world.data());
        if (program.world_view_projection >= 0 && fresh(sent.world_view_projection, constants.world_view_projection))
            glUniformMatrix4fv(program.world_view_projection, 1, GL_FALSE, constants.world_view_projection.data());
        if (program.diffuse >= 0 && fresh(sent.diffuse, constants.diffuse))
            glUniform4fv(program.diffuse, 1, constants.diffuse.data());
        if (program.ambient >= 0 && fresh(sent.ambient, constants.ambient))
            glUniform4fv(program.ambient, 1, constants.ambient.data());
        if (program.light_count >= 0 && fresh(sent.light_count, constants.light_count))
            glUniform1i(program.light_count, constants.light_count);
        constexpr GLsizei lights = ShaderConstants::max_lights;
        if (program.light_position >= 0 && fresh(sent.light_position, constants.light_position))
            glUniform4fv(program.light_position, lights, constants.light_position[0].data());
        if (program.light_color >= 0 && fresh(sent.light_color, constants.light_color))
            glUniform4fv(program.light_color, lights, constants.light_color[0].data());
        if (program.light_range >= 0 && fresh(sent.light_range, constants.light_range))
            glUniform4fv(program.light_range, lights, constants.light_range[0].data());
        if (program.light_direction >= 0 && fresh(sent.light_direction, constants.light_direction))
            glUniform4fv(program.light_direction, lights, constants.light_direction[0].data());
        if (program.vertex_color >= 0 && fresh(sent.vertex_color, constants.vertex_color))
            glUniform1i(program.vertex_color, constants.vertex_color ? 1 : 0);
        if (program.lighting >= 0 && fresh(sent.lighting, constants.lighting))
            glUniform1i(program.lighting, constants.lighting ? 1 : 0);
        if (program.ambient_cube >= 0 && fresh(sent.ambient_cube, constants.ambient_cube))
            glUniform4fv(program.ambient_cube, 6, constants.ambient_cube[0].data());
        if (program.eye >= 0 && fresh(sent.eye, constants.eye)) glUniform3fv(program.eye, 1, constants.eye.data());
        if (program.fog_mode >= 0 && fresh(sent.fog_mode, constants.fog_mode))
            glUniform1i(program.fog_mode, constants.fog_mode);
        if (program.fog_color >= 0 && fresh(sent.fog_color, constants.fog_color))
            glUniform4fv(program.fog_color, 1, constants.fog_color.data());
        const std::array<float, 3> fog{constants.fog_start, constants.fog_end, constants.fog_density};
        if (program.fog >= 0 && fresh(std::array<float, 3>{sent.fog_start, sent.fog_end, sent.fog_density}, fog))
            glUniform3fv(program.fog, 1, fog.data());
        program.sent = constants;
        program.sent_known = true;
        if (constants.custom == nullptr) return;
        const std::size_t count =
            std::min(program.variables.size(), static_cast<std::size_t>(std::max(constants.custom_count, 0)));
        if (program.custom_known.size() != program.variables.size()) {
            program.custom_sent.assign(program.variables.size() * 16, 0.0f);
            program.custom_known.assign(program.variables.size(), false);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const float* value = constants.custom + 16 * i;
            float* old = program.custom_sent.data() + 16 * i;
            if (program.custom_known[i] && std::memcmp(old, value, 16 * sizeof(float)) == 0) continue;
            std::memcpy(old, value, 16 * sizeof(float));
            program.custom_known[i] = true;
            const auto [location, type] = program.variable_locations[i];
            switch (type) {
                case GL_FLOAT:
                    glUniform1f(location, value[0]);
                    break;
                case GL_FLOAT_VEC2:
                    glUniform2fv(location, 1, value);
                    break;
                case GL_FLOAT_VEC3:
                    glUniform3fv(location, 1, value);
                    break;
                case GL_FLOAT_MAT4:
                    glUniformMatrix4fv(location, 1, GL_FALSE, value);
                    break;
                case GL_SAMPLER_2D:
                case GL_SAMPLER_CUBE:
                    break;
                default:
                    glUniform4fv(location, 1, value);
                    break;
            }
        }
    }

    // Each of the program's own samplers on its unit: its texture when it
    // is of the sampler's kind, else a white one.
    void bind_named_textures(const Program& program, const ShaderConstants& constants) {
        std::size_t named = 0;
        for (const auto& [location, type] : program.variable_locations) {
            if (type != GL_SAMPLER_2D && type != GL_SAMPLER_CUBE) continue;
            const GLenum target = type == GL_SAMPLER_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
            GLuint texture = constants.named_textures[named];
            const auto known = textures_.find(texture);
            if (known == textures_.end() || known->second.target != target)
                texture = target == GL_TEXTURE_2D ? white_ : white_cube_;
            bind_texture(first_named_unit + static_cast<GLint>(named), target, texture);
            ++named;
        }
    }

    void set_palette(Program& program, const Palette& palette) {
        if (palette.kind == Palette::Kind::instance_arrays) {
            set_instance_arrays(program, palette);
            return;
        }
        const std::int32_t count = std::clamp(palette.count, 0, Palette::max_entries);
        const bool used = palette.kind != Palette::Kind::none && palette.matrices != nullptr && count > 0;
        set_switch(program, program.palette_mode, palette_mode_switch, used ? static_cast<GLint>(palette.kind) : 0);
        if (!used) return;
        set_switch(program, program.palette_first, palette_first_switch, palette.first);
        set_switch(program, program.palette_colors, palette_colors_switch, palette.colors != nullptr ? 1 : 0);
        set_switch(program, program.blend_weight_count, blend_weight_count_switch, palette.weights);
        glBindBuffer(GL_UNIFORM_BUFFER, palette_buffer_);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(count) * 16 * 4, palette.matrices);
        if (palette.colors != nullptr)
            glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(palette_matrix_bytes),
                            static_cast<GLsizeiptr>(count) * 4 * 4, palette.colors);
    }

    // The matrices, then the tints, in the buffer texture that the copies of
    // an instanced draw read by their number.
    void set_instance_arrays(Program& program, const Palette& palette) {
        const std::int32_t count = std::clamp(palette.count, 0, max_instances_);
        const bool used = palette.matrices != nullptr && count > 0;
        set_switch(program, program.palette_mode, palette_mode_switch, used ? static_cast<GLint>(palette.kind) : 0);
        if (!used) return;
        const bool tinted = palette.colors != nullptr;
        set_switch(program, program.palette_colors, palette_colors_switch, tinted ? 1 : 0);
        set_switch(program, program.instance_count, instance_count_switch, count);
        const auto matrix_bytes = static_cast<GLsizeiptr>(count) * 16 * 4;
        const auto color_bytes = tinted ? static_cast<GLsizeiptr>(count) * 4 * 4 : 0;
        glBindBuffer(GL_TEXTURE_BUFFER, instance_buffer_);
        // Fresh storage each draw: the last draw may still read the old.
        glBufferData(GL_TEXTURE_BUFFER, matrix_bytes + color_bytes, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_TEXTURE_BUFFER, 0, matrix_bytes, palette.matrices);
        if (tinted) glBufferSubData(GL_TEXTURE_BUFFER, matrix_bytes, color_bytes, palette.colors);
        bind_texture(instance_unit, GL_TEXTURE_BUFFER, instance_texture_);
    }

    void bind_streams(const std::vector<VertexStream>& streams) {
        // The vertex array keeps the inputs of the last draw.
        if (streams_known_ && streams == bound_streams_) return;
        bound_streams_ = streams;
        streams_known_ = true;
        std::uint32_t enabled = 0;
        for (const VertexStream& stream : streams) {
            glBindBuffer(GL_ARRAY_BUFFER, stream.buffer);
            for (const VertexAttribute& attribute : stream.attributes) {
                const auto location = static_cast<GLuint>(attribute.input);
                const auto* at =
                    reinterpret_cast<const void*>(stream.offset + static_cast<std::size_t>(attribute.offset));
                switch (attribute.type) {
                    case VertexAttribute::Type::float32:
                        glVertexAttribPointer(location, attribute.components, GL_FLOAT, GL_FALSE, stream.stride, at);
                        break;
                    case VertexAttribute::Type::color:
                        // Bytes B, G, R, A: GL_BGRA reads them as RGBA.
                        glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stream.stride, at);
                        break;
                    case VertexAttribute::Type::short16:
                        glVertexAttribPointer(location, attribute.components, GL_SHORT, GL_FALSE, stream.stride, at);
                        break;
                    case VertexAttribute::Type::ubyte4:
                        glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_FALSE, stream.stride, at);
                        break;
                }
                enabled |= 1u << location;
            }
        }
        // Only the inputs that changed, found as the changed bits: compared
        // bit by bit, the test came out of g++ 12 at -O2 and above as a test
        // of the old bit alone (seen in the generated code), so an optimised
        // build never enabled an input and drew nothing.
        const std::uint32_t changed = enabled ^ enabled_;
        for (GLuint location = 0; location < vertex_input_count; ++location) {
            const std::uint32_t bit = 1u << location;
            if ((changed & bit) == 0) continue;
            if ((enabled & bit) != 0)
                glEnableVertexAttribArray(location);
            else
                glDisableVertexAttribArray(location);
        }
        enabled_ = enabled;
        // What a missing input reads: white for the colour, zeros else.
        if ((enabled & (1u << static_cast<GLuint>(VertexInput::color))) == 0)
            glVertexAttrib4f(static_cast<GLuint>(VertexInput::color), 1.0f, 1.0f, 1.0f, 1.0f);
    }

    void apply_states(const DrawStates& states, bool wireframe) const {
        if (depth_bounds_) {
            if (states.depth_bounds) {
                glEnable(GL_DEPTH_BOUNDS_TEST_EXT);
                glDepthBoundsEXT(states.depth_low, states.depth_high);
            } else {
                glDisable(GL_DEPTH_BOUNDS_TEST_EXT);
            }
        }
        if (states.cull_mode == 0) {
            glDisable(GL_CULL_FACE);
        } else {
            // Faces of the culled winding, as seen on the screen.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(states.cull_mode == 1 ? GL_CCW : GL_CW);
        }
        const GLenum fill = wireframe || states.fill_mode == 1 ? GL_LINE : states.fill_mode == 0 ? GL_POINT : GL_FILL;
        glPolygonMode(GL_FRONT_AND_BACK, fill);
        if (states.depth_mode == 0) {
            glDisable(GL_DEPTH_TEST);
        } else {
            glEnable(GL_DEPTH_TEST);
            glDepthMask(states.depth_mode == 2 ? GL_TRUE : GL_FALSE);
        }
        // Always set: the stencil's volumes test depth whatever their mode.
        glDepthFunc(states.depth_compare == 1 ? GL_GEQUAL : GL_LEQUAL);
        if (states.source_blend == 1 && states.dest_blend == 0 && states.blend_operation == 0) {
            glDisable(GL_BLEND);
        } else {
            glEnable(GL_BLEND);
            glBlendFunc(blend_factor(states.source_blend), blend_factor(states.dest_blend));
            glBlendEquation(blend_equation(states.blend_operation));
        }
        apply_stencil(states.stencil);
    }

    static void apply_stencil(std::int32_t use) {
        if (use == 1) {
            // Depth-fail counting: a pixel behind an odd number of faces of
            // a closed volume lies inside it, whatever the eye's place.
            glDisable(GL_CULL_FACE);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glEnable(GL_DEPTH_CLAMP);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glEnable(GL_STENCIL_TEST);
            glStencilMask(0xFF);
            glStencilFunc(GL_ALWAYS, 0, 0xFF);
            glStencilOpSeparate(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
            glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
            return;
        }
        glDisable(GL_DEPTH_CLAMP);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (use == 2) {
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_STENCIL_TEST);
            glStencilMask(0);
            glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            return;
        }
        glDisable(GL_STENCIL_TEST);
    }

    std::unique_ptr<GlContext> context_;
    // For another thread's writes and presents; null when none could be made.
    std::unique_ptr<GlContext> other_context_;
    std::thread::id owner_;
    // Held by the thread that binds one of the window's contexts, or draws
    // into the window and shows it; never together with shared_lock_.
    std::mutex window_lock_;
    // Guards what the other thread reads or leaves: the back buffer's size
    // (0 without one) and the pending picture.
    std::mutex shared_lock_;
    std::vector<std::uint8_t> pending_picture_;
    std::atomic<bool> picture_pending_{false};
    // The other thread's copy of its last picture, for its presents.
    GLuint other_texture_ = 0;
    std::int32_t other_width_ = 0;
    std::int32_t other_height_ = 0;
    GLuint vao_ = 0;
    GLuint white_ = 0;
    GLuint white_cube_ = 0;
    GLuint palette_buffer_ = 0;
    GLuint instance_buffer_ = 0;
    GLuint instance_texture_ = 0;
    std::int32_t max_instances_ = 0;
    // The back buffer: its framebuffer, colour texture and depth surface.
    GLuint framebuffer_ = 0;
    GLuint color_ = 0;
    GLuint depth_ = 0;
    // Where draws go now, and the targets bound (all 0: the back buffer).
    GLuint drawing_ = 0;
    TargetSet bound_targets_{};
    bool drawing_has_color_ = true;
    bool compressed_ = false;
    // GL_EXT_depth_bounds_test: DrawStates::depth_bounds is applied.
    bool depth_bounds_ = false;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::array<std::int32_t, 4> viewport_{};
    std::uint32_t enabled_ = 0;
    // The program in use, the inputs and the states of the last draw, kept
    // so that the next one sets only what differs.
    GLuint used_program_ = 0;
    std::vector<VertexStream> bound_streams_;
    bool streams_known_ = false;
    DrawStates applied_states_;
    bool applied_wireframe_ = false;
    bool states_known_ = false;
    std::array<GLuint, ShaderConstants::max_textures + 1 + ShaderConstants::max_named_textures + 1> bound_textures_{};
    std::array<std::uint16_t, 768> ramp_{};
    bool ramp_identity_ = true;
    bool ramp_written_ = false;
    GLuint gamma_program_ = 0;
    GLuint ramp_texture_ = 0;
    std::map<GLuint, Program> programs_;
    std::map<std::pair<std::string, std::string>, GLuint> programs_by_stages_;
    std::map<GLuint, GLenum> buffer_targets_;
    std::map<GLuint, TextureInfo> textures_;
    std::map<TargetSet, GLuint> target_framebuffers_;
};

class GlGraphicsLayer final : public GraphicsLayer {
public:
    std::unique_ptr<GraphicsDevice> create_device(std::uint32_t window, std::int32_t width, std::int32_t height,
                                                  std::string& error) override {
        std::unique_ptr<GlContext> context = make_gl_context(window, error);
        if (!context) return nullptr;
        auto device = std::make_unique<GlDevice>(std::move(context));
        if (!device->start(width, height, error)) return nullptr;
        say_rasteriser_threads(device->description());
        return device;
    }
};

}  // namespace

GraphicsLayer& gl_graphics_layer() {
    static GlGraphicsLayer layer;
    return layer;
}

}  // namespace kvr::platform
