// The error window of utility/system/native_dialogs.h, over SDL2: a window
// of its own, 800 by 580 at (0, 20), holding a multi-line text field (790
// by 510 at (5, 5), a fixed-width font 12 pixels high, a vertical scroll
// bar) and an "OK" button (100 by 25 at (695, 520)), drawn in software.
//
// The field has the keyboard focus; Tab moves it to the button and back.
// The text scrolls with the wheel, the arrow, page, Home and End keys and
// the scroll bar; it is selected with the mouse (Shift extends) or Ctrl+A
// and copied to the clipboard with Ctrl+C. A click on OK (Space or Return
// while OK has the focus), the window's close button, the end of the
// application (SDL_QUIT) or `stop` answering true ends it; typing does not.
// While it shows, the owner takes no input: every event of another window
// is dropped.
//
// Main thread only, with SDL's video acquired (sdl_video.h).
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

namespace kvr::platform {

class MonoFont;

struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool contains(std::int32_t px, std::int32_t py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

inline constexpr WindowRect error_window_place{0, 20, 800, 580};
inline constexpr WindowRect error_window_field{5, 5, 790, 510};
inline constexpr WindowRect error_window_button{695, 520, 100, 25};
inline constexpr std::int32_t error_window_font_height = 12;

// False when the window could not be made (nothing was shown).
bool run_error_window(MonoFont& font, const std::string& title, const std::string& text, SDL_Window* owner,
                      bool (*stop)() noexcept);

// What a user does in the error window, for tests: put on SDL's event queue
// as the window's own events, from any thread. A click is a press and a
// release of the left button at (x, y) of the window; `type` types "a" and
// Return; select_all and copy are Ctrl+A and Ctrl+C. A mark does nothing:
// the window counts it once it has handled every event queued before it.
enum class ErrorWindowAction { click, close, quit, type, select_all, copy, mark };
// Whether an error window shows (any thread).
bool error_window_shows();
// The marks the error windows have handled since the program started (any
// thread).
std::int32_t error_window_marks();
// False when no error window shows.
bool act_on_error_window(ErrorWindowAction action, std::int32_t x = 0, std::int32_t y = 0);

}  // namespace kvr::platform
