// The displays and their modes, from SDL2's video subsystem.
//
// The video subsystem is started for the question and stopped again (SDL
// counts the starts, so a window that keeps it running is not disturbed).
// The headless driver that the window layer falls back to on a machine
// without display has no real display to offer: it counts as none.
// SDL lists a mode once per pixel format; we keep each size and rate once.
// A refresh rate SDL does not know (0) is reported as 60, so that callers
// never divide by it.
#include "render/d3d9/display_modes.h"

#include <SDL.h>

#include <algorithm>

#include "platform/window/sdl_video.h"
#include "platform/window/window_layers.h"

namespace kvr::platform {

namespace {

bool same_mode(const DisplayModeInfo& a, const DisplayModeInfo& b) {
    return a.width == b.width && a.height == b.height && a.refresh_rate == b.refresh_rate;
}

class SdlDisplayLayer final : public DisplayLayer {
public:
    bool enumerate_displays(std::vector<DisplayInfo>& displays) override {
        if (!sdl::acquire_video()) return false;
        if (sdl::headless_fallback()) {
            sdl::release_video();
            return false;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        const int count = SDL_GetNumVideoDisplays();
        std::vector<DisplayInfo> found;
        for (int display = 0; display < count; ++display) {
            DisplayInfo info;
            const char* name = SDL_GetDisplayName(display);
            info.name = name != nullptr ? name : "Display " + std::to_string(display);
            info.driver = driver != nullptr ? driver : "";
            const int mode_count = SDL_GetNumDisplayModes(display);
            for (int index = 0; index < mode_count; ++index) {
                SDL_DisplayMode mode{};
                if (SDL_GetDisplayMode(display, index, &mode) != 0) continue;
                const DisplayModeInfo entry{mode.w, mode.h,
                                            mode.refresh_rate > 0 ? mode.refresh_rate : sdl::assumed_refresh_rate};
                if (std::none_of(info.modes.begin(), info.modes.end(),
                                 [&](const DisplayModeInfo& other) { return same_mode(other, entry); }))
                    info.modes.push_back(entry);
            }
            found.push_back(std::move(info));
        }
        sdl::release_video();
        if (count < 1) return false;
        displays.insert(displays.end(), found.begin(), found.end());
        return true;
    }
};

}  // namespace

DisplayLayer& sdl_display_layer() {
    static SdlDisplayLayer layer;
    return layer;
}

}  // namespace kvr::platform
