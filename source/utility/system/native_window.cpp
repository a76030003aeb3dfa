#include "utility/system/native_window.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<WindowLayer> window_layer("window layer");

}  // namespace

WindowLayer* install_window_layer(WindowLayer* installed) { return window_layer.install(installed); }

std::unique_ptr<NativeWindow> NativeWindow::create(const std::string& title, std::int32_t x, std::int32_t y,
                                                   std::int32_t width, std::int32_t height, Handler handler,
                                                   std::string& error) {
    return window_layer->create_window(title, x, y, width, height, std::move(handler), error);
}

bool desktop_size(std::int32_t& width, std::int32_t& height) { return window_layer->desktop_size(width, height); }
void pump_window_events() { window_layer->pump_window_events(); }
std::string clipboard_text() { return window_layer->clipboard_text(); }
void set_clipboard_text(const std::string& text) { window_layer->set_clipboard_text(text); }

}  // namespace kvr::platform
