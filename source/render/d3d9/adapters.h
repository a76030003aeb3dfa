// Graphics adapters and their display modes, as the application lists them
// for the renderer settings file and the render settings block.
//
// enumerate_adapters asks the installed display layer (display_modes.h) for
// the machine's displays (one adapter each). Where it has none to offer (no
// display, as on a build machine), the list is the fixed default_adapters:
// one adapter of the memory device with common modes, so that the renderer
// settings and a mode can still be set. Tests install their own source.
//
// Main thread only (the source is a process-wide setting). Nothing here
// throws but enumerate_adapters' std::logic_error when it has neither a
// source nor a display layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/d3d9/display_modes.h"

namespace kvr::wd3d {

struct DisplayMode {
    float width = 0.0f;
    float height = 0.0f;
    std::int32_t refresh_rate = 0;

    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

struct AdapterInfo {
    std::string description;
    std::string driver;
    std::vector<DisplayMode> modes;

    friend bool operator==(const AdapterInfo&, const AdapterInfo&) = default;
};

using AdapterList = std::vector<AdapterInfo>;
// Where the displays come from: the display layer's enumerate_displays, or
// a test's own.
using DisplaySource = std::function<bool(std::vector<platform::DisplayInfo>&)>;

// The adapters in the order of the source, each with its modes in order.
AdapterList enumerate_adapters();
// The list used when the source has no display.
AdapterList default_adapters();
// Installs a source; an empty function brings back the display layer.
void set_display_source(DisplaySource source);

// Removes from every adapter the modes narrower or lower than the minimum.
void remove_small_display_modes(AdapterList& adapters, float min_width, float min_height);
// True when no adapter has a mode.
bool no_display_modes(const AdapterList& adapters);

}  // namespace kvr::wd3d
