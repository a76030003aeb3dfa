// The graphics device over OpenGL 3.3 core (render/d3d9/graphics_layer.h).
//
// Every device draws into a framebuffer of its own (colour RGBA8, depth 24
// and stencil 8 bits), so a window and an offscreen run give the same
// pixels; presenting copies it into the window. The context comes from SDL2
// when the window was made for GL, else from EGL: Mesa's surfaceless
// platform (no display at all), else the default display with a small
// pbuffer. GL functions come through libepoxy, which follows whichever
// context is current; each device makes its own current before it works.
//
// Direct3D's conventions are kept at this edge: rectangles count rows from
// the top, and read-back pixels come top row first.
#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/graphics/gl_device.h"
#include "render/d3d9/graphics_layer.h"

namespace kvr::platform {

namespace {

class GlDevice;
GlDevice* current_device = nullptr;

// The process's EGL display, started on first use and kept to the end.
struct EglDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool surfaceless = false;
    bool tried = false;
    std::string error;
};

bool has_extension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

EglDisplay& egl_display() {
    static EglDisplay egl;
    if (egl.tried) return egl;
    egl.tried = true;
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
        egl.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (egl.display != EGL_NO_DISPLAY && eglInitialize(egl.display, nullptr, nullptr) == EGL_TRUE) {
            egl.surfaceless = true;
            return egl;
        }
    }
    egl.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (egl.display == EGL_NO_DISPLAY || eglInitialize(egl.display, nullptr, nullptr) != EGL_TRUE) {
        egl.display = EGL_NO_DISPLAY;
        egl.error = "EGL has no display";
    }
    return egl;
}

// Where a device's GL context comes from.
class Context {
public:
    virtual ~Context() = default;
    virtual bool make_current() = 0;
    // Whether the context is the thread's current one (the system may have
    // let go of it, as SDL does when the window goes).
    virtual bool is_current() = 0;
    // Shows the default framebuffer; nothing offscreen.
    virtual bool swap() = 0;
    // The default framebuffer's size; false offscreen.
    virtual bool window_size(int& width, int& height) = 0;
};

class EglContext final : public Context {
public:
    static std::unique_ptr<EglContext> create(std::string& error) {
        EglDisplay& egl = egl_display();
        if (egl.display == EGL_NO_DISPLAY) {
            error = egl.error;
            return nullptr;
        }
        if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
            error = "EGL offers no OpenGL";
            return nullptr;
        }
        const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                            EGL_PBUFFER_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configs = 0;
        if (eglChooseConfig(egl.display, config_attributes, &config, 1, &configs) != EGL_TRUE) configs = 0;
        const char* extensions = eglQueryString(egl.display, EGL_EXTENSIONS);
        const bool surfaceless = has_extension(extensions, "EGL_KHR_surfaceless_context");
        if (configs == 0 && !(surfaceless && has_extension(extensions, "EGL_KHR_no_config_context"))) {
            error = "EGL has no configuration for OpenGL";
            return nullptr;
        }
        const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                             3,
                                             EGL_CONTEXT_MINOR_VERSION,
                                             3,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_NONE};
        auto made = std::unique_ptr<EglContext>(new EglContext(egl.display));
        made->context_ = eglCreateContext(egl.display, configs != 0 ? config : EGL_NO_CONFIG_KHR,
                                          EGL_NO_CONTEXT, context_attributes);
        if (made->context_ == EGL_NO_CONTEXT) {
            error = "EGL cannot make an OpenGL 3.3 core context";
            return nullptr;
        }
        if (!surfaceless) {
            const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            made->surface_ = eglCreatePbufferSurface(egl.display, config, surface_attributes);
            if (made->surface_ == EGL_NO_SURFACE) {
                error = "EGL cannot make a pbuffer";
                return nullptr;
            }
        }
        return made;
    }

    ~EglContext() override {
        if (eglGetCurrentContext() == context_)
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    }

    bool make_current() override {
        eglBindAPI(EGL_OPENGL_API);
        return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
    }
    bool is_current() override { return eglGetCurrentContext() == context_; }
    bool swap() override { return true; }
    bool window_size(int&, int&) override { return false; }

private:
    explicit EglContext(EGLDisplay display) : display_(display) {}

    EGLDisplay display_;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
};

class SdlContext final : public Context {
public:
    // Null when the window was not made for GL or takes no 3.3 context.
    static std::unique_ptr<SdlContext> create(std::uint32_t id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return nullptr;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context == nullptr) return nullptr;
        // The application paces its frames itself.
        SDL_GL_SetSwapInterval(0);
        return std::unique_ptr<SdlContext>(new SdlContext(window, id, context));
    }

    ~SdlContext() override { SDL_GL_DeleteContext(context_); }

    // The window may be closed before the device goes: it is looked up by
    // its number before each use.
    bool make_current() override { return alive() && SDL_GL_MakeCurrent(window_, context_) == 0; }
    bool is_current() override { return alive() && SDL_GL_GetCurrentContext() == context_; }
    bool swap() override {
        if (!alive()) return false;
        SDL_GL_SwapWindow(window_);
        return true;
    }
    bool window_size(int& width, int& height) override {
        if (!alive()) {
            width = height = 0;
            return true;
        }
        SDL_GL_GetDrawableSize(window_, &width, &height);
        return true;
    }

private:
    SdlContext(SDL_Window* window, std::uint32_t id, SDL_GLContext context)
        : window_(window), id_(id), context_(context) {}

    bool alive() const { return SDL_GetWindowFromID(id_) == window_; }

    SDL_Window* window_;
    std::uint32_t id_;
    SDL_GLContext context_;
};

constexpr const char* attribute_names[] = {"position", "normal",   "color",    "texcoord0",
                                           "tangent",  "binormal", "texcoord1"};
constexpr int attribute_count = 7;
constexpr const char* sampler_names[ShaderConstants::max_textures] = {
    "diffuse_texture", "bump_normal_texture", "self_illumination_texture", "reflection_texture"};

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
    GLint vertex_color = -1;
    GLint lighting = -1;
};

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

class GlDevice final : public GraphicsDevice {
public:
    explicit GlDevice(std::unique_ptr<Context> context) : context_(std::move(context)) {}

    ~GlDevice() override {
        if (activate()) {
            for (const auto& [id, program] : programs_) glDeleteProgram(id);
            if (white_ != 0) glDeleteTextures(1, &white_);
            release_framebuffer();
            if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
            glFinish();
        }
        if (current_device == this) current_device = nullptr;
        context_.reset();
    }

    // The objects every draw needs; false when the context does not work.
    bool start(std::int32_t width, std::int32_t height, std::string& error) {
        if (!context_->make_current()) {
            error = "the OpenGL context cannot be made current";
            return false;
        }
        current_device = this;
        if (epoxy_gl_version() < 33) {
            error = "OpenGL 3.3 is not offered";
            return false;
        }
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        const std::uint32_t white_pixel = 0xFFFFFFFF;
        white_ = create_texture(1, 1, &white_pixel);
        glEnable(GL_SCISSOR_TEST);
        glDepthFunc(GL_LEQUAL);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (!resize(width, height)) {
            error = "OpenGL cannot make a back buffer of that size";
            return false;
        }
        return true;
    }

    std::string description() const override {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        return std::string(renderer != nullptr ? renderer : "OpenGL") + " (" +
               (version != nullptr ? version : "") + ")";
    }

    bool resize(std::int32_t width, std::int32_t height) override {
        if (!activate() || width < 1 || height < 1) return false;
        GLint largest = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
        if (width > largest || height > largest) return false;
        release_framebuffer();
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glGenRenderbuffers(2, renderbuffers_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers_[1]);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            release_framebuffer();
            return false;
        }
        width_ = width;
        height_ = height;
        set_viewport({0, 0, width, height});
        return true;
    }

    void set_viewport(const std::array<std::int32_t, 4>& pixels) override {
        if (!activate()) return;
        viewport_ = pixels;
        glViewport(pixels[0], height_ - (pixels[1] + pixels[3]), std::max(pixels[2], 0),
                   std::max(pixels[3], 0));
        scissor(pixels);
    }

    void clear(const std::array<std::int32_t, 4>& pixels, std::uint32_t flags, std::uint32_t argb) override {
        if (!activate() || flags == 0) return;
        scissor(pixels);
        GLbitfield mask = 0;
        if ((flags & 1) != 0) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f);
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
        glClear(mask);
        scissor(viewport_);
    }

    std::uint32_t create_buffer(bool indices, const void* data, std::size_t bytes, bool dynamic) override {
        if (!activate()) return 0;
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        const GLenum target = indices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
        glBindBuffer(target, buffer);
        glBufferData(target, static_cast<GLsizeiptr>(bytes), data,
                     dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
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
        const GLuint name = buffer;
        glDeleteBuffers(1, &name);
    }

    std::uint32_t create_texture(std::int32_t width, std::int32_t height, const void* pixels) override {
        if (!activate() || width < 1 || height < 1) return 0;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Row 0 of the texture is the image's top row, where texture
        // coordinate v = 0 lies, as in Direct3D.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return 0;
        }
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        return texture;
    }

    void destroy_texture(std::uint32_t texture) override {
        if (!activate() || texture == 0 || texture == white_) return;
        const GLuint name = texture;
        glDeleteTextures(1, &name);
    }

    std::uint32_t create_program(const std::string& vertex, const std::string& fragment,
                                 std::string& error) override {
        if (!activate()) {
            error = "no OpenGL context";
            return 0;
        }
        const GLuint stages[2] = {compile(GL_VERTEX_SHADER, vertex, error),
                                  compile(GL_FRAGMENT_SHADER, fragment, error)};
        if (stages[0] == 0 || stages[1] == 0) {
            for (GLuint stage : stages) glDeleteShader(stage);
            return 0;
        }
        const GLuint id = glCreateProgram();
        for (GLuint stage : stages) glAttachShader(id, stage);
        for (int i = 0; i < attribute_count; ++i)
            glBindAttribLocation(id, static_cast<GLuint>(i), attribute_names[i]);
        glLinkProgram(id);
        for (GLuint stage : stages) glDeleteShader(stage);
        GLint linked = GL_FALSE;
        glGetProgramiv(id, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            error = "link: " + shader_log(id, true);
            glDeleteProgram(id);
            return 0;
        }
        Program program;
        program.id = id;
        program.world = glGetUniformLocation(id, "world");
        program.world_view_projection = glGetUniformLocation(id, "world_view_projection");
        program.diffuse = glGetUniformLocation(id, "material_diffuse");
        program.ambient = glGetUniformLocation(id, "ambient");
        program.light_count = glGetUniformLocation(id, "light_count");
        program.light_position = glGetUniformLocation(id, "light_position");
        program.light_color = glGetUniformLocation(id, "light_color");
        program.light_range = glGetUniformLocation(id, "light_range");
        program.vertex_color = glGetUniformLocation(id, "vertex_color");
        program.lighting = glGetUniformLocation(id, "lighting");
        glUseProgram(id);
        for (int unit = 0; unit < ShaderConstants::max_textures; ++unit) {
            const GLint sampler = glGetUniformLocation(id, sampler_names[unit]);
            if (sampler >= 0) glUniform1i(sampler, unit);
        }
        programs_[id] = program;
        return id;
    }

    void destroy_program(std::uint32_t program) override {
        if (!activate() || programs_.erase(program) == 0) return;
        glDeleteProgram(program);
    }

    void draw(const DrawCall& call, const ShaderConstants& constants) override {
        const auto found = programs_.find(call.program);
        if (!activate() || found == programs_.end() || call.count <= 0) return;
        const Program& program = found->second;
        glUseProgram(program.id);
        set_constants(program, constants);
        for (int unit = 0; unit < ShaderConstants::max_textures; ++unit) {
            const std::uint32_t texture = constants.textures[static_cast<std::size_t>(unit)];
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, texture != 0 ? texture : white_);
        }
        bind_streams(call.streams);
        apply_states(call.states, call.wireframe);
        const GLenum mode = primitive_mode(call.primitive);
        if (call.index_buffer != 0) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, call.index_buffer);
            glDrawElementsBaseVertex(mode, call.count, GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(call.index_offset), call.first_vertex);
        } else {
            glDrawArrays(mode, call.first_vertex, call.count);
        }
    }

    bool present() override {
        if (!activate()) return false;
        int width = 0;
        int height = 0;
        if (!context_->window_size(width, height)) {
            glFlush();
            return true;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glEnable(GL_SCISSOR_TEST);
        const bool shown = context_->swap();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        return shown;
    }

    bool read_back_buffer(void* destination) override {
        if (!activate() || framebuffer_ == 0) return false;
        const auto row = static_cast<std::size_t>(width_) * 4;
        std::vector<std::uint8_t> rows(row * static_cast<std::size_t>(height_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        if (glGetError() != GL_NO_ERROR) return false;
        // GL's rows run from the bottom.
        auto* out = static_cast<std::uint8_t*>(destination);
        for (std::int32_t y = 0; y < height_; ++y) {
            std::memcpy(out + static_cast<std::size_t>(y) * row,
                        rows.data() + static_cast<std::size_t>(height_ - 1 - y) * row, row);
        }
        return true;
    }

private:
    bool activate() {
        if (current_device == this && context_->is_current()) return true;
        if (!context_->make_current()) return false;
        current_device = this;
        if (framebuffer_ != 0) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        return true;
    }

    void release_framebuffer() {
        if (framebuffer_ == 0) return;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteRenderbuffers(2, renderbuffers_);
        framebuffer_ = 0;
        renderbuffers_[0] = renderbuffers_[1] = 0;
    }

    void scissor(const std::array<std::int32_t, 4>& pixels) {
        glScissor(pixels[0], height_ - (pixels[1] + pixels[3]), std::max(pixels[2], 0),
                  std::max(pixels[3], 0));
    }

    static GLuint compile(GLenum kind, const std::string& source, std::string& error) {
        const GLuint shader = glCreateShader(kind);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (compiled == GL_TRUE) return shader;
        if (error.empty())
            error = (kind == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + shader_log(shader, false);
        glDeleteShader(shader);
        return 0;
    }

    static void set_constants(const Program& program, const ShaderConstants& constants) {
        if (program.world >= 0) glUniformMatrix4fv(program.world, 1, GL_FALSE, constants.world.data());
        // Row vectors times row-major matrices: GL reads the rows as
        // columns, so its matrix times a column vector is the same product.
        if (program.world_view_projection >= 0)
            glUniformMatrix4fv(program.world_view_projection, 1, GL_FALSE,
                               constants.world_view_projection.data());
        if (program.diffuse >= 0) glUniform4fv(program.diffuse, 1, constants.diffuse.data());
        if (program.ambient >= 0) glUniform4fv(program.ambient, 1, constants.ambient.data());
        if (program.light_count >= 0) glUniform1i(program.light_count, constants.light_count);
        if (program.light_position >= 0)
            glUniform4fv(program.light_position, ShaderConstants::max_lights,
                         constants.light_position[0].data());
        if (program.light_color >= 0)
            glUniform4fv(program.light_color, ShaderConstants::max_lights, constants.light_color[0].data());
        if (program.light_range >= 0)
            glUniform4fv(program.light_range, ShaderConstants::max_lights, constants.light_range[0].data());
        if (program.vertex_color >= 0) glUniform1i(program.vertex_color, constants.vertex_color ? 1 : 0);
        if (program.lighting >= 0) glUniform1i(program.lighting, constants.lighting ? 1 : 0);
    }

    void bind_streams(const std::vector<VertexStream>& streams) {
        std::uint32_t enabled = 0;
        for (const VertexStream& stream : streams) {
            glBindBuffer(GL_ARRAY_BUFFER, stream.buffer);
            for (const VertexAttribute& attribute : stream.attributes) {
                const auto location = static_cast<GLuint>(attribute.input);
                const auto* at =
                    reinterpret_cast<const void*>(stream.offset + static_cast<std::size_t>(attribute.offset));
                switch (attribute.type) {
                    case VertexAttribute::Type::float32:
                        glVertexAttribPointer(location, attribute.components, GL_FLOAT, GL_FALSE,
                                              stream.stride, at);
                        break;
                    case VertexAttribute::Type::color:
                        // Bytes B, G, R, A: GL_BGRA reads them as RGBA.
                        glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stream.stride,
                                              at);
                        break;
                    case VertexAttribute::Type::short16:
                        glVertexAttribPointer(location, attribute.components, GL_SHORT, GL_FALSE,
                                              stream.stride, at);
                        break;
                }
                enabled |= 1u << location;
            }
        }
        // Only the arrays that change. Written with the bits that differ: g++ 12
        // at -O2 compiles a comparison of the old and new bit as two bools
        // wrongly and left the arrays off in optimised builds.
        const std::uint32_t changed = enabled ^ enabled_;
        for (GLuint location = 0; location < attribute_count; ++location) {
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

    static void apply_states(const DrawStates& states, bool wireframe) {
        if (states.cull_mode == 0) {
            glDisable(GL_CULL_FACE);
        } else {
            // Faces of the culled winding, as seen on the screen.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(states.cull_mode == 1 ? GL_CCW : GL_CW);
        }
        const GLenum fill = wireframe || states.fill_mode == 1 ? GL_LINE
                            : states.fill_mode == 0            ? GL_POINT
                                                               : GL_FILL;
        glPolygonMode(GL_FRONT_AND_BACK, fill);
        if (states.depth_mode == 0) {
            glDisable(GL_DEPTH_TEST);
        } else {
            glEnable(GL_DEPTH_TEST);
            glDepthMask(states.depth_mode == 2 ? GL_TRUE : GL_FALSE);
        }
        if (states.source_blend == 1 && states.dest_blend == 0 && states.blend_operation == 0) {
            glDisable(GL_BLEND);
        } else {
            glEnable(GL_BLEND);
            glBlendFunc(blend_factor(states.source_blend), blend_factor(states.dest_blend));
            glBlendEquation(blend_equation(states.blend_operation));
        }
    }

    std::unique_ptr<Context> context_;
    GLuint vao_ = 0;
    GLuint white_ = 0;
    GLuint framebuffer_ = 0;
    GLuint renderbuffers_[2] = {0, 0};
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::array<std::int32_t, 4> viewport_{};
    std::uint32_t enabled_ = 0;
    std::map<GLuint, Program> programs_;
    std::map<GLuint, GLenum> buffer_targets_;
};

class GlGraphicsLayer final : public GraphicsLayer {
public:
    std::unique_ptr<GraphicsDevice> create_device(std::uint32_t window, std::int32_t width,
                                                  std::int32_t height, std::string& error) override {
        std::unique_ptr<Context> context;
        if (window != 0) context = SdlContext::create(window);
        if (!context) context = EglContext::create(error);
        if (!context) return nullptr;
        auto device = std::make_unique<GlDevice>(std::move(context));
        if (!device->start(width, height, error)) return nullptr;
        return device;
    }
};

}  // namespace

GraphicsLayer& gl_graphics_layer() {
    static GlGraphicsLayer layer;
    return layer;
}

}  // namespace kvr::platform
