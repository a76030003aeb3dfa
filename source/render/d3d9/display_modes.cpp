#include "render/d3d9/display_modes.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<DisplayLayer> layer("display layer");

}  // namespace

DisplayLayer* install_display_layer(DisplayLayer* installed) { return layer.install(installed); }

bool enumerate_displays(std::vector<DisplayInfo>& displays) { return layer->enumerate_displays(displays); }

}  // namespace kvr::platform
