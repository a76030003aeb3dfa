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

std::size_t texture_level_bytes(PixelFormat format, std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1) return 0;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (format) {
        case PixelFormat::a8r8g8b8:
        case PixelFormat::x8r8g8b8:
            return w * h * 4;
        case PixelFormat::r8g8b8:
            return w * h * 3;
        case PixelFormat::r5g6b5:
        case PixelFormat::x1r5g5b5:
        case PixelFormat::a1r5g5b5:
        case PixelFormat::a4r4g4b4:
        case PixelFormat::a8l8:
            return w * h * 2;
        case PixelFormat::l8:
        case PixelFormat::a8:
            return w * h;
        case PixelFormat::dxt1:
            return blocks * 8;
        case PixelFormat::dxt3:
        case PixelFormat::dxt5:
            return blocks * 16;
        case PixelFormat::a32b32g32r32f:
            return w * h * 16;
    }
    return 0;
}

bool graphics_available() { return graphics_installed.load(std::memory_order_acquire); }

std::unique_ptr<GraphicsDevice> create_graphics_device(std::uint32_t window, std::int32_t width,
                                                       std::int32_t height, std::string& error) {
    return installed_graphics->create_device(window, width, height, error);
}

}  // namespace kvr::platform
