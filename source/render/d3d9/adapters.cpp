#include "render/d3d9/adapters.h"

#include <algorithm>

namespace kvr::wd3d {

namespace {

DisplaySource& display_source() {
    static DisplaySource source;
    return source;
}

}  // namespace

AdapterList default_adapters() {
    AdapterInfo adapter{"Torvan memory device", "memory", {}};
    for (const auto& [width, height] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                                        {1920, 1080}}) {
        adapter.modes.push_back({static_cast<float>(width), static_cast<float>(height), 60});
    }
    return {adapter};
}

AdapterList enumerate_adapters() {
    std::vector<platform::DisplayInfo> displays;
    const bool found = display_source() ? display_source()(displays) : platform::enumerate_displays(displays);
    if (!found) return default_adapters();
    AdapterList adapters;
    for (const platform::DisplayInfo& display : displays) {
        AdapterInfo adapter{display.name, display.driver, {}};
        for (const platform::DisplayModeInfo& mode : display.modes) {
            adapter.modes.push_back(
                {static_cast<float>(mode.width), static_cast<float>(mode.height), mode.refresh_rate});
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

void set_display_source(DisplaySource source) { display_source() = std::move(source); }

void remove_small_display_modes(AdapterList& adapters, float min_width, float min_height) {
    for (AdapterInfo& adapter : adapters) {
        std::erase_if(adapter.modes,
                      [&](const DisplayMode& mode) { return mode.width < min_width || mode.height < min_height; });
    }
}

bool no_display_modes(const AdapterList& adapters) {
    return std::all_of(adapters.begin(), adapters.end(), [](const AdapterInfo& adapter) { return adapter.modes.empty(); });
}

}  // namespace kvr::wd3d
