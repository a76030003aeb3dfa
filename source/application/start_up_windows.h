// The windows of start-up and of a crash: the splash screen, message boxes
// and the crash dialog.
//
// SplashScreen shows the splash image compiled into the program
// (splash_image) from its construction until it is destroyed (the process
// entry destroys it once the application has initialised). Where it cannot
// be shown (no display, an image that does not read) it stays inert and
// nothing is reported.
//
// show_message tells the user something: the title and the text go to
// standard error as "title: text" first, then a message box through the
// window layer, owned by owner when given, waits for the OK; in
// unit-testing mode (process_flags.h) or where no box can be shown it
// returns at once. show_error_box shows a text in the error window
// (native_dialogs.h: a scrolling field where it can be read whole and
// copied, and an OK button) only, owned by owner when given: its caller has
// printed the text already; it goes when the user presses OK or closes it,
// or as soon as `stop` answers true. show_crash_dialog shows the crash
// report so, a carriage return put before each of its line feeds.
//
// Main thread only. Nothing throws beyond std::bad_alloc.
#pragma once

#include <memory>
#include <span>
#include <string>

class Win32Window;

namespace kvr::platform {
class NativeSplash;
}  // namespace kvr::platform

class SplashScreen {
public:
    SplashScreen();
    ~SplashScreen();
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    bool shown() const { return window_ != nullptr; }

private:
    std::unique_ptr<kvr::platform::NativeSplash> window_;
};

// The splash image, a BMP image compiled into the program.
std::span<const unsigned char> splash_image();

void show_message(const std::string& title, const std::string& text, Win32Window* owner);

void show_crash_dialog(const std::string& title, const std::string& text, Win32Window* owner,
                       bool (*stop)() noexcept = nullptr);
void show_error_box(const std::string& title, const std::string& text, Win32Window* owner,
                    bool (*stop)() noexcept = nullptr);
