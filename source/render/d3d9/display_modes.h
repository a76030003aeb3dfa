// The displays of the machine and their modes, behind a narrow interface.
//
// The render device lists its adapters from this; the window layer
// (platform/window/display_modes.cpp, over SDL2) implements it as the
// DisplayLayer and installs it at start-up. Any thread may call; nothing
// here throws but std::logic_error "[Platform] No display layer installed"
// when there is no layer.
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

// What the platform implements: enumerate_displays.
class DisplayLayer {
public:
    virtual bool enumerate_displays(std::vector<DisplayInfo>& displays) = 0;

protected:
    ~DisplayLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
DisplayLayer* install_display_layer(DisplayLayer* layer);

}  // namespace kvr::platform
