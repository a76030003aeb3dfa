// OpenGL contexts from SDL2 and EGL (gl_context.h).
#include "platform/graphics/gl_context.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kvr::platform {

namespace {

// The process's EGL display, started on first use and kept to the end.
struct EglDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool surfaceless = false;
    bool tried = false;
    std::string error;

    // Ends Mesa's rasteriser threads at exit: left running, they race the
    // leak checker, which stops every thread once the process is done.
    ~EglDisplay() {
        if (display == EGL_NO_DISPLAY) return;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(display);
        eglReleaseThread();
    }
};

// Keeps Mesa's driver loaded past eglTerminate, so that the blocks it
// keeps to the end stay reachable through its globals, not reported as
// leaks of a module nobody can name.
int pin_driver(dl_phdr_info* info, std::size_t, void*) {
    const char* name = info->dlpi_name;
    if (name != nullptr && (std::strstr(name, "_dri.so") != nullptr || std::strstr(name, "libgallium") != nullptr))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

bool has_extension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

// Address space that Mesa's software rasteriser takes with its display and
// first context (some 1.4 GB with eight cores); below it, under a memory
// limit, Mesa failed or crashed inside eglCreateContext.
constexpr std::uint64_t rasteriser_address_space = std::uint64_t{1536} << 20;

// The process's memory limit (ulimit -v) and what of it is left; false
// without a limit.
bool memory_limit(std::uint64_t& limit, std::uint64_t& left) {
    rlimit address_space{};
    if (::getrlimit(RLIMIT_AS, &address_space) != 0 || address_space.rlim_cur == RLIM_INFINITY) return false;
    limit = address_space.rlim_cur;
    std::uint64_t pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%" SCNu64, &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    left = used < limit ? limit - used : 0;
    return true;
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// What EGL's failure means where the process's memory limit is the cause.
std::string under_memory_limit() {
    std::uint64_t limit = 0;
    std::uint64_t left = 0;
    if (!memory_limit(limit, left)) return {};
    return " (the process's memory limit, ulimit -v, is " + megabytes(limit) + ", " + megabytes(left) +
           " of it left)";
}

EglDisplay& egl_display() {
    static EglDisplay egl;
    if (egl.tried) return egl;
    egl.tried = true;
    std::uint64_t limit = 0;
    std::uint64_t left = 0;
    if (memory_limit(limit, left) && left < rasteriser_address_space) {
        egl.error = "the process's memory limit (ulimit -v) of " + megabytes(limit) + " leaves " +
                    megabytes(left) + " of address space, and Mesa's software rasteriser takes some " +
                    megabytes(rasteriser_address_space);
        return egl;
    }
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
        egl.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (egl.display != EGL_NO_DISPLAY && eglInitialize(egl.display, nullptr, nullptr) == EGL_TRUE) {
            egl.surfaceless = true;
            dl_iterate_phdr(pin_driver, nullptr);
            return egl;
        }
    }
    egl.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (egl.display == EGL_NO_DISPLAY || eglInitialize(egl.display, nullptr, nullptr) != EGL_TRUE) {
        egl.display = EGL_NO_DISPLAY;
        egl.error = "EGL has no display" + under_memory_limit();
        return egl;
    }
    dl_iterate_phdr(pin_driver, nullptr);
    return egl;
}

// The number of the EGL context this thread last made current through this
// file, or 0. libglvnd's EGL looks for a fork at every entry (a getpid
// system call), too dear to ask eglGetCurrentContext at each draw; only
// this file makes the engine's EGL contexts current or lets them go.
// Numbers, not addresses: another thread's entry may outlive its context.
thread_local std::uint64_t egl_current = 0;
std::atomic<std::uint64_t> egl_contexts{0};

class EglContext final : public GlContext {
public:
    // share: the context whose textures the new one shares, or none.
    static std::unique_ptr<EglContext> create(std::string& error, EGLContext share = EGL_NO_CONTEXT) {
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
        made->context_ = eglCreateContext(egl.display, configs != 0 ? config : EGL_NO_CONFIG_KHR, share,
                                          context_attributes);
        if (made->context_ == EGL_NO_CONTEXT) {
            error = "EGL cannot make an OpenGL 3.3 core context" + under_memory_limit();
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
        if (egl_current == number_) egl_current = 0;
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    }

    bool make_current() override {
        eglBindAPI(EGL_OPENGL_API);
        const bool made = eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
        // A failed switch may have let go of the old one.
        egl_current = made ? number_ : 0;
        return made;
    }
    bool is_current() override { return egl_current == number_; }
    bool swap() override { return true; }
    bool window_size(int&, int&) override { return false; }
    std::unique_ptr<GlContext> make_shared() override {
        // Its own pbuffer too: a surface is current on one thread at a time.
        std::string error;
        return create(error, context_);
    }
    void release() override {
        if (!is_current()) return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        egl_current = 0;
    }

private:
    explicit EglContext(EGLDisplay display) : display_(display) {}

    EGLDisplay display_;
    std::uint64_t number_ = ++egl_contexts;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
};

class SdlContext final : public GlContext {
public:
    // Null when the window was not made for GL or takes no 3.3 context.
    static std::unique_ptr<SdlContext> create(std::uint32_t id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return nullptr;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        // Making a context makes it current, whatever EGL's was.
        egl_current = 0;
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context == nullptr) return nullptr;
        // The application paces its frames itself.
        SDL_GL_SetSwapInterval(0);
        return std::unique_ptr<SdlContext>(new SdlContext(window, id, context));
    }

    ~SdlContext() override { SDL_GL_DeleteContext(context_); }

    // The window may be closed before the device goes: it is looked up by
    // its number before each use.
    bool make_current() override {
        egl_current = 0;
        return alive() && SDL_GL_MakeCurrent(window_, context_) == 0;
    }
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
    std::unique_ptr<GlContext> make_shared() override {
        if (!make_current()) return nullptr;
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        SDL_GLContext shared = SDL_GL_CreateContext(window_);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        // Creating made the new one current.
        make_current();
        if (shared == nullptr) return nullptr;
        return std::unique_ptr<SdlContext>(new SdlContext(window_, id_, shared));
    }
    void release() override {
        if (is_current()) SDL_GL_MakeCurrent(window_, nullptr);
    }

private:
    SdlContext(SDL_Window* window, std::uint32_t id, SDL_GLContext context)
        : window_(window), id_(id), context_(context) {}

    bool alive() const { return SDL_GetWindowFromID(id_) == window_; }

    SDL_Window* window_;
    std::uint32_t id_;
    SDL_GLContext context_;
};

// How many more threads the process can start now, up to `wanted`: each is
// started, counted and ended again.
unsigned threads_that_start(unsigned wanted) {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::vector<std::thread> started;
    started.reserve(wanted);
    for (unsigned i = 0; i < wanted; ++i) {
        try {
            started.emplace_back([&] {
                std::unique_lock held(lock);
                released.wait(held, [&] { return release; });
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    {
        const std::lock_guard held(lock);
        release = true;
    }
    released.notify_all();
    for (std::thread& thread : started) thread.join();
    return static_cast<unsigned>(started.size());
}

// Threads of the engine's own beside the rasteriser's: the file reader, the
// sound mixer and its events, a movie's player.
constexpr unsigned engine_threads = 4;
// The most Mesa starts.
constexpr unsigned max_rasteriser_threads = 32;

// The rasteriser threads that fit_rasteriser_threads allowed, and Mesa's
// own count; -1 when it left them alone.
int allowed_rasteriser_threads = -1;
unsigned wanted_rasteriser_threads = 0;

}  // namespace

void fit_rasteriser_threads() {
    static bool fitted = false;
    if (fitted || std::getenv("LP_NUM_THREADS") != nullptr) return;
    fitted = true;
    const unsigned cores = std::thread::hardware_concurrency();
    // One core: Mesa starts no thread.
    const unsigned wanted = cores > 1 ? std::min(cores, max_rasteriser_threads) : 0;
    const unsigned room = threads_that_start(wanted + engine_threads);
    if (room >= wanted + engine_threads) return;
    const unsigned allowed = room > engine_threads ? room - engine_threads : 0;
    ::setenv("LP_NUM_THREADS", std::to_string(allowed).c_str(), 1);
    allowed_rasteriser_threads = static_cast<int>(allowed);
    wanted_rasteriser_threads = wanted;
}

void say_rasteriser_threads(const std::string& renderer) {
    static bool said = false;
    if (said || allowed_rasteriser_threads < 0 || renderer.find("llvmpipe") == std::string::npos) return;
    said = true;
    if (allowed_rasteriser_threads == 0) {
        std::fprintf(stderr,
                     "[Graphics] The limit of the user's threads and processes (ulimit -u) leaves no room "
                     "for the software rasteriser's threads: it draws on the device's own thread, slower\n");
    } else {
        std::fprintf(
            stderr,
            "[Graphics] The limit of the user's threads and processes (ulimit -u) leaves room for %d of "
            "the software rasteriser's %u threads: it draws on %d\n",
            allowed_rasteriser_threads, wanted_rasteriser_threads, allowed_rasteriser_threads);
    }
}

std::unique_ptr<GlContext> make_gl_context(std::uint32_t window, std::string& error) {
    std::unique_ptr<GlContext> context;
    if (window != 0) context = SdlContext::create(window);
    if (!context) context = EglContext::create(error);
    return context;
}

}  // namespace kvr::platform
