// The splash window, message boxes and the error window over SDL2
// (utility/system/native_dialogs.h); error_window.cpp draws the last.
#include "utility/system/native_dialogs.h"

#include <SDL.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "platform/window/error_window.h"
#include "platform/window/mono_font.h"
#include "platform/window/sdl_video.h"
#include "platform/window/window_layers.h"
#include "utility/system/native_window.h"
#include "utility/text/elide_lines.h"

namespace kvr::platform {

namespace {

// Windows on the offscreen or dummy driver exist only in memory: nobody
// would see a splash or answer a box there.
bool on_screen() {
    if (sdl::headless_fallback()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

// SDL's box grows with its text and never scrolls: the text is wrapped and
// cut to what the screen holds in the box's font (about 7 by 15 pixels on
// X11), leaving room for the frame and the button.
std::string fit_to_screen(const std::string& text, SDL_Window* parent) {
    SDL_Rect bounds{0, 0, 1024, 768};
    const int display = parent != nullptr ? SDL_GetWindowDisplayIndex(parent) : 0;
    if (SDL_GetDisplayUsableBounds(display >= 0 ? display : 0, &bounds) != 0) bounds = SDL_Rect{0, 0, 1024, 768};
    constexpr int column_width = 9;
    constexpr int line_height = 18;
    const auto columns = static_cast<std::size_t>(std::clamp((bounds.w - 80) / column_width, 30, 100));
    const auto lines = static_cast<std::size_t>(std::clamp((bounds.h - 140) / line_height, 8, 50));
    std::string plain;
    plain.reserve(text.size());
    for (const char c : text) {
        if (c == '\t')
            plain += "    ";
        else if (c != '\r')
            plain += c;
    }
    const std::size_t first = (lines - 1) * 2 / 3;
    return elide_lines(wrap_lines(plain, columns), first, lines - 1 - first, "lines", "");
}

// SDL shows its box in a child process of the calling thread (on X11; on
// Wayland zenity is one) and waits for it with no way out: asked to stop,
// the box's process is ended from outside.
void end_children_of(pid_t thread) {
    std::ifstream list("/proc/self/task/" + std::to_string(thread) + "/children");
    pid_t child = 0;
    while (list >> child) ::kill(child, SIGKILL);
}

bool run_box(const SDL_MessageBoxData& data, bool (*stop)() noexcept) {
    int button = -1;
    if (stop == nullptr) return SDL_ShowMessageBox(&data, &button) == 0;
    // The main thread waits meanwhile and touches nothing of SDL's.
    constexpr int running = -1;
    std::atomic<pid_t> box_thread{0};
    std::atomic<int> shown{running};
    std::thread box([&] {
        box_thread = ::gettid();
        shown = SDL_ShowMessageBox(&data, &button) == 0 ? 1 : 0;
    });
    bool stopped = false;
    while (shown.load() == running) {
        stopped = stopped || stop();
        // Again until the thread ends: the box may start after the first try.
        if (stopped && box_thread.load() != 0) end_children_of(box_thread.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    box.join();
    return stopped || shown.load() == 1;
}

class SdlSplash final : public NativeSplash {
public:
    explicit SdlSplash(SDL_Window* window) : window_(window) {}
    ~SdlSplash() override {
        SDL_DestroyWindow(window_);
        sdl::release_video();
    }

private:
    SDL_Window* window_;
};

class SdlDialogLayer final : public DialogLayer {
public:
    std::unique_ptr<NativeSplash> show_splash(std::span<const unsigned char> bmp,
                                              const std::string& title) override {
        if (bmp.empty() || !sdl::acquire_video()) return nullptr;
        if (!on_screen()) {
            sdl::release_video();
            return nullptr;
        }
        SDL_Surface* image = SDL_LoadBMP_RW(SDL_RWFromConstMem(bmp.data(), static_cast<int>(bmp.size())), 1);
        SDL_Window* window = nullptr;
        if (image != nullptr) {
            window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, image->w,
                                      image->h,
                                      SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                          SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_SHOWN);
        }
        if (window == nullptr) {
            if (image != nullptr) SDL_FreeSurface(image);
            sdl::release_video();
            return nullptr;
        }
        // Drawn once: the splash lives only while the program starts, when
        // nothing pumps its events.
        if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
            SDL_BlitSurface(image, nullptr, surface, nullptr);
            SDL_UpdateWindowSurface(window);
        }
        SDL_FreeSurface(image);
        SDL_PumpEvents();
        return std::make_unique<SdlSplash>(window);
    }

    bool show_message_box(const std::string& title, const std::string& text, NativeWindow* owner,
                          bool (*stop)() noexcept) override {
        if (!sdl::acquire_video()) return false;
        bool shown = false;
        if (on_screen()) {
            SDL_Window* parent = owner != nullptr ? SDL_GetWindowFromID(owner->id()) : nullptr;
            const std::string fitted = fit_to_screen(text, parent);
            // Return and Escape end it as the button does.
            const SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                                                  SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                              0, "OK"};
            // SDL's X11 box adds its parent's place on the screen twice (a box
            // over a centred 640 x 480 window on a 1280-pixel screen started at
            // x 613 and ran off it): given no parent, it centres itself on the
            // screen. The parent then steps aside, so that a full-screen
            // window cannot hide the box.
            if (parent != nullptr) SDL_MinimizeWindow(parent);
            const SDL_MessageBoxData data{
                SDL_MESSAGEBOX_ERROR, nullptr, title.c_str(), fitted.c_str(), 1, &ok, nullptr};
            shown = run_box(data, stop);
            if (parent != nullptr) SDL_RestoreWindow(parent);
        }
        sdl::release_video();
        return shown;
    }

    bool show_error_window(const std::string& title, const std::string& text, NativeWindow* owner,
                           bool (*stop)() noexcept) override {
        if (!sdl::acquire_video()) return false;
        if (!on_screen()) {
            sdl::release_video();
            return false;
        }
        std::string error;
        const std::unique_ptr<MonoFont> font = MonoFont::load(error_window_font_height, error);
        bool shown = false;
        if (font == nullptr) {
            std::cerr << "[Platform] " << error << ": the text shows in a message box\n" << std::flush;
            shown = show_message_box(title, text, owner, stop);
        } else {
            SDL_Window* parent = owner != nullptr ? SDL_GetWindowFromID(owner->id()) : nullptr;
            shown = run_error_window(*font, title, text, parent, stop);
        }
        sdl::release_video();
        return shown;
    }
};

}  // namespace

DialogLayer& sdl_dialog_layer() {
    static SdlDialogLayer layer;
    return layer;
}

}  // namespace kvr::platform
