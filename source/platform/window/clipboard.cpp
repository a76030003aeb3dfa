// The clipboard over SDL2 (application/native_window.h).
//
// SDL keeps the text with its video subsystem, which stops with the last
// window; the copy kept here answers where SDL cannot (no display, the
// headless driver, a video that does not start).
#include <SDL.h>

#include <string>

#include "platform/window/sdl_video.h"

namespace kvr::platform::sdl {

namespace {

std::string& process_clipboard() {
    static std::string text;
    return text;
}

}  // namespace

std::string clipboard_text() {
    if (!acquire_video()) return process_clipboard();
    std::string text;
    if (headless_fallback()) {
        text = process_clipboard();
    } else if (char* system_text = SDL_GetClipboardText(); system_text != nullptr) {
        text = system_text;
        SDL_free(system_text);
    }
    release_video();
    return text;
}

void set_clipboard_text(const std::string& text) {
    process_clipboard() = text;
    if (!acquire_video()) return;
    if (!headless_fallback()) SDL_SetClipboardText(text.c_str());
    release_video();
}

}  // namespace kvr::platform::sdl
