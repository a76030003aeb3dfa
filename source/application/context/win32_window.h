// The one top-level window of the program and its message pump.
//
// Win32Window is the surface the render device draws into and the source of
// the events the frame loop pumps. The process entry creates it before the
// application object, with the title and a client area of 640 x 480 centred
// on the desktop, gives it the program's icon (process_entry.h) and hands
// it to the application, which keeps it for its life; the render settings
// resize, centre, show and focus it. The system's side is NativeWindow
// (native_window.h, over SDL2).
//
// What events do (handle_event, the window procedure): a move or resize
// updates the stored position or size; a close hides the window and sets
// close_requested, once and for good (the frame loop ends on it; the window
// itself stays); typed text is appended to typed_text as UTF-8; the editing
// and arrow keys append their names ("left", "up", "right", "down",
// "delete" for backspace, "tab", "enter", "escape") to key_events. Whoever
// consumes typed_text and key_events empties them.
//
// Positions are those of the client area's top-left corner on the screen.
//
// Failures: a window that cannot be created throws kvr::ErrorWithCStack
// "[Win32Window] Cannot create the window: " + the system's reason; the
// other operations do not fail.
//
// Main thread only: the window, its events and the pump.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "utility/system/native_window.h"
#include "utility/text/idstring.h"

namespace kvr::platform {
class InstanceLock;
}  // namespace kvr::platform

class Win32Window {
public:
    struct Rect {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    // Creates and shows the window, its client area centred on the desktop.
    Win32Window(const std::string& title, std::int32_t client_width, std::int32_t client_height);
    ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // A BMP image; false when it cannot be read.
    bool set_icon(std::span<const unsigned char> bmp);
    // Resizes the client area, keeping its position.
    void set_client_size(std::int32_t width, std::int32_t height);
    // Places the window, frame included, in the middle of the desktop; at 0
    // along a side where it does not fit.
    void center_on_screen();
    void focus();
    void show(bool visible);
    // Follows a display mode the render device took: full screen at that
    // size and rate, or a window whose client area has the size. A system
    // that refuses full screen leaves the window as it was.
    void apply_display_mode(bool fullscreen, std::int32_t width, std::int32_t height, std::int32_t refresh_rate);
    // The display's gamma ramp (256 entries a channel); ignored where the
    // system has none.
    void set_gamma_ramp(const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue);
    // The display's refresh rate in hertz (60 where the system does not tell).
    std::int32_t refresh_rate() const;
    // The outer rectangle, frame included, of a client area at (x, y).
    Rect window_rect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const;

    void handle_event(const kvr::platform::WindowEvent& event);

    kvr::platform::NativeWindow& native_window() { return *native_; }
    std::int32_t x() const { return x_; }
    std::int32_t y() const { return y_; }
    std::int32_t client_width() const { return client_width_; }
    std::int32_t client_height() const { return client_height_; }
    bool close_requested() const { return close_requested_; }
    std::string& typed_text() { return typed_text_; }
    std::vector<kvr::script::idstring>& key_events() { return key_events_; }

private:
    void handle_character(std::int32_t code_point);

    std::unique_ptr<kvr::platform::NativeWindow> native_;
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    std::int32_t client_width_ = 0;
    std::int32_t client_height_ = 0;
    bool close_requested_ = false;
    std::string typed_text_;
    std::vector<kvr::script::idstring> key_events_;
};

// Hands every waiting event to its window (see native_window.h); returns
// when none is left, never waits.
void pump_messages();

// Where a span of size starts when centred on one of desktop's size: 0 when
// it does not fit.
constexpr std::int32_t center_coordinate(std::int32_t desktop, std::int32_t size) {
    return size < desktop ? (desktop - size) / 2 : 0;
}

// Claims the title for this process, so that a second copy of the program
// with the same title can see that the first runs: false when another
// holds it. The claim lasts while lock holds it. Where the user has no
// runtime folder or the lock file cannot be used, nothing can be told and
// the answer is true.
bool claim_single_instance(kvr::platform::InstanceLock& lock, const std::string& title);
