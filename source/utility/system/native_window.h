// The system's side of the application window, behind a narrow interface.
//
// Win32Window (win32_window.h) keeps the window's state and reacts to its
// events; this is what it asks of the system: a top-level window with a
// title and a client area that does not resize by the user, placed,
// shown, focused and given an icon, and the queue of events from the
// system. The window layer (platform/window/native_window.cpp, over SDL2)
// implements it as the WindowLayer and installs it at start-up; on a
// machine without display it uses SDL's offscreen driver (or the dummy
// one), where windows exist only in memory.
//
// Events: pump_window_events takes every waiting event off the queue and
// hands those of a window to that window's handler, until the queue is
// empty; it never waits. The system's request to quit (a signal, the last
// window closed) reaches every window as a close. Repainting the client
// area (black) is done here, not handed on. Typed text arrives as UTF-8;
// the editing and arrow keys arrive as key presses.
//
// Positions are those of the client area's top-left corner on the screen;
// the frame that the window manager adds lies around it.
//
// Main thread only. create throws nothing: it answers null and the
// system's reason. Without an installed layer, create and the functions
// below throw std::logic_error "[Platform] No window layer installed".
//
// The engine names what it needs here; the platform layer implements it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kvr::platform {

enum class WindowKey : std::int32_t { other, left, up, right, down, backspace, tab, enter, escape };

struct WindowEvent {
    enum class Kind : std::int32_t {
        moved,    // a, b: the new position
        resized,  // a, b: the new client size
        close,    // the user (or the system) asks the window to close
        key_down,
        text,
    };
    Kind kind = Kind::close;
    std::int32_t a = 0;
    std::int32_t b = 0;
    WindowKey key = WindowKey::other;
    std::string text;  // UTF-8
};

// The window frame's thickness on each side; zeros where the window
// manager adds none or does not tell.
struct WindowBorders {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class NativeWindow {
public:
    using Handler = std::function<void(const WindowEvent&)>;

    // A shown window whose client area has the size and position. Null, with
    // the system's reason in error, when the system cannot make one.
    static std::unique_ptr<NativeWindow> create(const std::string& title, std::int32_t x, std::int32_t y,
                                                std::int32_t width, std::int32_t height, Handler handler,
                                                std::string& error);

    NativeWindow() = default;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;
    virtual ~NativeWindow() = default;

    virtual void move_to(std::int32_t x, std::int32_t y) = 0;
    virtual void set_client_size(std::int32_t width, std::int32_t height) = 0;
    virtual void show(bool visible) = 0;
    virtual bool visible() const = 0;
    // Raises the window and asks for the keyboard.
    virtual void focus() = 0;
    virtual WindowBorders borders() const = 0;
    // Of the display the window is on, in hertz; 60 where the system does
    // not tell.
    virtual std::int32_t refresh_rate() const = 0;
    // An image in the BMP format; false, leaving the icon as it was, when
    // it cannot be read.
    virtual bool set_icon(std::span<const unsigned char> bmp) = 0;
    // Full screen in the mode of that size and refresh rate (0: any), or
    // back to a window; false, leaving the window as it was, when the
    // system refuses.
    virtual bool set_fullscreen(bool fullscreen, std::int32_t width, std::int32_t height,
                                std::int32_t refresh_rate) = 0;
    // The display's gamma ramp, 256 entries a channel; false where the
    // system does not offer one (callers ignore that).
    virtual bool set_gamma_ramp(const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue) = 0;
    // The system's number for the window, for the input devices.
    virtual std::uint32_t id() const = 0;
    // Puts the event on the system's queue, as the system would, for the
    // next pump (scripted runs and tests drive the window this way).
    virtual void post(const WindowEvent& event) = 0;
};

// The size of the primary display's desktop; false when there is no
// display.
bool desktop_size(std::int32_t& width, std::int32_t& height);

// See Events above.
void pump_window_events();

// The system clipboard's text, as UTF-8. Where the system has no clipboard
// (no display, the headless driver) the text lives in this process, so a
// text set reads back the same; the empty text when there is none. The
// system may drop a text set while no window is open.
std::string clipboard_text();
void set_clipboard_text(const std::string& text);

// What the platform implements: NativeWindow::create and the calls above,
// as they describe them.
class WindowLayer {
public:
    virtual std::unique_ptr<NativeWindow> create_window(const std::string& title, std::int32_t x,
                                                        std::int32_t y, std::int32_t width,
                                                        std::int32_t height, NativeWindow::Handler handler,
                                                        std::string& error) = 0;
    virtual bool desktop_size(std::int32_t& width, std::int32_t& height) = 0;
    virtual void pump_window_events() = 0;
    virtual std::string clipboard_text() = 0;
    virtual void set_clipboard_text(const std::string& text) = 0;

protected:
    ~WindowLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
WindowLayer* install_window_layer(WindowLayer* layer);

}  // namespace kvr::platform
