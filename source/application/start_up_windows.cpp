#include "application/start_up_windows.h"

#include <cstddef>
#include <iostream>

#include "utility/system/native_dialogs.h"
#include "application/process_flags.h"
#include "application/context/win32_window.h"

namespace kvr::embedded {
extern const unsigned char splash_screen_bmp[];
extern const std::size_t splash_screen_bmp_size;
}  // namespace kvr::embedded

SplashScreen::SplashScreen() : window_(kvr::platform::show_splash(splash_image(), "IRWK")) {}

SplashScreen::~SplashScreen() = default;

std::span<const unsigned char> splash_image() {
    return {kvr::embedded::splash_screen_bmp, kvr::embedded::splash_screen_bmp_size};
}

void show_message(const std::string& title, const std::string& text, Win32Window* owner) {
    // Printed before the box shows: the box waits for its user.
    std::cerr << title << ": " << text << '\n' << std::flush;
    if (!unit_testing)
        kvr::platform::show_message_box(title, text, owner != nullptr ? &owner->native_window() : nullptr);
}

namespace {

// Every "\n" as "\r\n", also one that follows a '\r' already: the field
// takes any carriage returns before a line feed as part of the break.
std::string with_carriage_returns(const std::string& text) {
    std::string converted;
    converted.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}

}  // namespace

void show_crash_dialog(const std::string& title, const std::string& text, Win32Window* owner,
                       bool (*stop)() noexcept) {
    // The caller printed the message and where the whole report went.
    show_error_box(title, with_carriage_returns(text), owner, stop);
}

void show_error_box(const std::string& title, const std::string& text, Win32Window* owner,
                    bool (*stop)() noexcept) {
    if (!unit_testing)
        kvr::platform::show_error_window(title, text, owner != nullptr ? &owner->native_window() : nullptr,
                                         stop);
}
