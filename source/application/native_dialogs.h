// The system's side of the start-up windows: the splash window and message
// boxes.
//
// The splash window is a borderless window above the others, centred on
// the desktop, showing one BMP image at its own size; it goes when its
// object goes. A message box shows a title, a text and one OK button and
// returns when the user ends it; an owner window, when given, stays behind
// it.
//
// Where there is no display (the window layer's offscreen or dummy driver,
// or SDL cannot show a box), show_splash answers null and
// show_message_box answers false without waiting: the caller then tells the
// user another way (standard error).
//
// Main thread only. Nothing throws beyond std::bad_alloc.
//
// The engine names what it needs here; platform/window/native_dialogs.cpp
// implements it over SDL2.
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
bool show_message_box(const std::string& title, const std::string& text, NativeWindow* owner);

}  // namespace kvr::platform
