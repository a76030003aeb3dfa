// The system's side of the start-up windows: the splash window, message
// boxes and the error window.
//
// The splash window is a borderless window above the others, centred on
// the desktop, showing one BMP image at its own size; it goes when its
// object goes. A message box shows a title, a text and one OK button and
// returns when the user ends it (the button, Return, Escape or the window's
// close button); an owner window, when given, stays behind it. The box fits
// the screen: lines too wide for it are wrapped, and a text too long for it
// shows its first and last lines with the count of those left out. When
// `stop` is given, the box asks it a few times a second while it waits and
// goes as soon as it answers true (the program was asked to end).
//
// The error window shows a long text whole: an 800 by 580 window at (0, 20)
// with the title, the text in a field of a fixed-width font that wraps it at
// word breaks and scrolls, where it can be selected and copied (Ctrl+C),
// and an "OK" button. It returns when the user presses OK or closes the
// window, when the application is told to end, or when `stop` answers true;
// the owner, when given, takes no input meanwhile. Where no fixed-width
// font is found, a warning goes to standard error and a message box shows
// the text instead.
//
// Where there is no display (the window layer's offscreen or dummy driver,
// or SDL cannot show a box), show_splash answers null and
// show_message_box and show_error_window answer false without waiting: the
// caller then tells the user another way (standard error).
//
// Main thread only. Nothing throws beyond std::bad_alloc, and
// std::logic_error "[Platform] No dialog layer installed" when there is no
// layer.
//
// The engine names what it needs here as the DialogLayer;
// platform/window/native_dialogs.cpp implements it over SDL2 and the window
// role installs it at start-up.
#pragma once

#include <memory>
#include <span>
#include <string>

namespace kvr::platform {

class NativeWindow;

class NativeSplash {
public:
    NativeSplash() = default;
    NativeSplash(const NativeSplash&) = delete;
    NativeSplash& operator=(const NativeSplash&) = delete;
    virtual ~NativeSplash() = default;
};

// Null when the image cannot be read or no window can be shown.
std::unique_ptr<NativeSplash> show_splash(std::span<const unsigned char> bmp, const std::string& title);

// False when no box could be shown.
bool show_message_box(const std::string& title, const std::string& text, NativeWindow* owner,
                      bool (*stop)() noexcept = nullptr);

// False when neither the window nor a box could be shown.
bool show_error_window(const std::string& title, const std::string& text, NativeWindow* owner,
                       bool (*stop)() noexcept = nullptr);

// What the platform implements: the calls above, as they describe them.
class DialogLayer {
public:
    virtual std::unique_ptr<NativeSplash> show_splash(std::span<const unsigned char> bmp,
                                                      const std::string& title) = 0;
    virtual bool show_message_box(const std::string& title, const std::string& text, NativeWindow* owner,
                                  bool (*stop)() noexcept) = 0;
    virtual bool show_error_window(const std::string& title, const std::string& text, NativeWindow* owner,
                                   bool (*stop)() noexcept) = 0;

protected:
    ~DialogLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
DialogLayer* install_dialog_layer(DialogLayer* layer);

}  // namespace kvr::platform
