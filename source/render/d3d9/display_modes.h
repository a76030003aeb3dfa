// The displays of the machine and their modes, behind a narrow interface.
//
// The render device lists its adapters from this; the window layer
// (platform/window/display_modes.cpp, over SDL2) implements it. Any thread
// may call; nothing here throws.
//
// The engine names what it needs here; the platform layer implements it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvr::platform {

struct DisplayModeInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Hertz; 60 where the system does not tell.
    std::int32_t refresh_rate = 0;
};

struct DisplayInfo {
    std::string name;
    // The video driver that serves the display.
    std::string driver;
    // In the system's order, each distinct mode once.
    std::vector<DisplayModeInfo> modes;
};

// Appends the machine's displays in the system's order. False, appending
// nothing, when there is no display to ask (no video driver, a headless run).
bool enumerate_displays(std::vector<DisplayInfo>& displays);

}  // namespace kvr::platform
