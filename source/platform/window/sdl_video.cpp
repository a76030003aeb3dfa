#include "platform/window/sdl_video.h"

#include <SDL.h>

#include <cstdlib>
#include <initializer_list>

namespace kvr::platform::sdl {

namespace {

int users = 0;
bool fallback = false;

bool has_display() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

bool start_headless() {
    for (const char* driver : {"offscreen", "dummy"}) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        if (started) return true;
    }
    return false;
}

}  // namespace

bool acquire_video() {
    if (users == 0) {
        const char* chosen = std::getenv("SDL_VIDEODRIVER");
        const bool choose_headless = (chosen == nullptr || chosen[0] == '\0') && !has_display();
        if (choose_headless ? !start_headless() : SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        fallback = choose_headless;
    } else if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    ++users;
    return true;
}

void release_video() {
    if (users == 0) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (--users == 0) fallback = false;
}

bool headless_fallback() { return fallback; }

}  // namespace kvr::platform::sdl
