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

}  // namespace kvr::platform
