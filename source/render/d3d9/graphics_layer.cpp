#include "render/d3d9/graphics_layer.h"

#include <atomic>

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<GraphicsLayer> installed_graphics("graphics layer");
// Mirrors the installed layer, so that asking needs no exception.
std::atomic<bool> graphics_installed{false};

}  // namespace

GraphicsLayer* install_graphics_layer(GraphicsLayer* installing) {
    graphics_installed.store(installing != nullptr, std::memory_order_release);
    return installed_graphics.install(installing);
}

bool graphics_available() { return graphics_installed.load(std::memory_order_acquire); }

std::unique_ptr<GraphicsDevice> create_graphics_device(std::uint32_t window, std::int32_t width,
                                                       std::int32_t height, std::string& error) {
    return installed_graphics->create_device(window, width, height, error);
}

}  // namespace kvr::platform
