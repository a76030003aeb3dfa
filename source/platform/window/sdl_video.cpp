#include "platform/window/sdl_video.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace kvr::platform::sdl {

namespace {

int users = 0;
bool fallback = false;
bool said_no_server = false;

const char* variable_value(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool has_display() {
    return variable_value("DISPLAY") != nullptr || variable_value("WAYLAND_DISPLAY") != nullptr;
}

// The display servers that the variables name, and nothing else: SDL left
// to itself would go on to its off-screen driver when none answers, and the
// run would take that for a display.
bool start_on_display() {
    std::string drivers;
    if (variable_value("DISPLAY") != nullptr) drivers = "x11";
    if (variable_value("WAYLAND_DISPLAY") != nullptr) drivers += drivers.empty() ? "wayland" : ",wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return started;
}

// What the variables named, for the line that says none answered.
std::string named_displays() {
    std::string named;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = variable_value(variable);
        if (value == nullptr) continue;
        if (!named.empty()) named += " or ";
        named += std::string(variable) + "=" + value;
    }
    return named;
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
        const bool chosen = variable_value("SDL_VIDEODRIVER") != nullptr;
        bool headless = false;
        if (chosen) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        } else if (!has_display() || !start_on_display()) {
            // A display named but not answering (a server that ended, an
            // ssh session's forwarding gone) is said once; the run goes on
            // as without a display.
            if (has_display() && !said_no_server) {
                std::fprintf(stderr, "[Window] No display server answered at %s; running without a window\n",
                             named_displays().c_str());
                said_no_server = true;
            }
            if (!start_headless()) return false;
            headless = true;
        }
        fallback = headless;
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
