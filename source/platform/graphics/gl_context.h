// Where the graphics device's OpenGL context comes from: SDL2's, for a
// window made for GL, else EGL's (Mesa's surfaceless platform without any
// display, else the default display with a small pbuffer).
//
// Main thread only, but for a shared context: made on the main thread, then
// taken and let go by one other thread. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvr::platform {

class GlContext {
public:
    virtual ~GlContext() = default;
    virtual bool make_current() = 0;
    // Whether the context is the thread's current one (the system may have
    // let go of it, as SDL does when the window goes).
    virtual bool is_current() = 0;
    // Shows the default framebuffer; nothing offscreen.
    virtual bool swap() = 0;
    // The default framebuffer's size; false offscreen.
    virtual bool window_size(int& width, int& height) = 0;
    // A context sharing this one's textures (not its framebuffers), for
    // another thread; made while this one is current, which it stays. Null
    // when the system offers none.
    virtual std::unique_ptr<GlContext> make_shared() = 0;
    // Lets go of the context on the calling thread.
    virtual void release() = 0;
};

// A 3.3 core context for the window (0: offscreen); null, with the reason
// in error, when the system offers none.
std::unique_ptr<GlContext> make_gl_context(std::uint32_t window, std::string& error);

// Mesa's software rasteriser (llvmpipe) starts a thread a core with its
// first context, and one that could start only some of them waited for good
// at its first flush (a termination request did not end it). Where the
// limit of the user's threads and processes (ulimit -u) leaves too little
// room for them and the engine's own threads, this sets LP_NUM_THREADS to
// what fits (0: the rasteriser draws on the device's thread), unless the
// user set it. Call before anything loads Mesa (install_graphics does).
void fit_rasteriser_threads();
// Said once, when the renderer is the software rasteriser and its threads
// were cut.
void say_rasteriser_threads(const std::string& renderer);

}  // namespace kvr::platform
