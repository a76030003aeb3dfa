// The clipboard over SDL2 (application/native_window.h).
//
// SDL keeps the text with its video subsystem, which stops with the last
// window; the copy kept here answers where SDL cannot (no display, the
// headless driver, a video that does not start).
#include <SDL.h>

#include <string>

#include "application/native_window.h"
#include "platform/window/sdl_video.h"

namespace kvr::platform {

namespace {

std::string& process_clipboard() {
    static std::string text;
    return text;
}

}  // namespace

std::string clipboard_text() {
    if (!sdl::acquire_video()) return process_clipboard();
    std::string text;
    if (sdl::headless_fallback()) {
        text = process_clipboard();
    } else if (char* system_text = SDL_GetClipboardText(); system_text != nullptr) {
        text = system_text;
        SDL_free(system_text);
    }
    sdl::release_video();
    return text;
}

void set_clipboard_text(const std::string& text) {
    process_clipboard() = text;
    if (!sdl::acquire_video()) return;
    if (!sdl::headless_fallback()) SDL_SetClipboardText(text.c_str());
    sdl::release_video();
}

}  // namespace kvr::platform
