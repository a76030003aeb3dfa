// SDL's video subsystem, started in one place for the whole window layer.
//
// Every user (the windows, the display listing) acquires it and releases it
// again; SDL counts the starts, so it stops with the last release. On a
// machine without display (neither DISPLAY nor WAYLAND_DISPLAY set) and
// without a driver chosen in SDL_VIDEODRIVER, it starts SDL's offscreen
// driver, or the dummy one, so that windows can still be made (headless
// runs, CI); so it does when no server answers at the display named, after
// a line on standard error that says so. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace kvr::platform::sdl {

// False when SDL's video could not start (SDL_GetError tells why).
bool acquire_video();
void release_video();
// Whether the video runs on the headless driver that acquire_video chose
// itself (not one the user asked for).
bool headless_fallback();

// The refresh rate assumed where SDL reports none.
inline constexpr std::int32_t assumed_refresh_rate = 60;

// The clipboard of application/native_window.h (clipboard.cpp).
std::string clipboard_text();
void set_clipboard_text(const std::string& text);

}  // namespace kvr::platform::sdl
