#include "application/native_window.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<WindowLayer> layer("window layer");

}  // namespace

WindowLayer* install_window_layer(WindowLayer* installed) { return layer.install(installed); }

std::unique_ptr<NativeWindow> NativeWindow::create(const std::string& title, std::int32_t x, std::int32_t y,
                                                   std::int32_t width, std::int32_t height, Handler handler,
                                                   std::string& error) {
    return layer->create_window(title, x, y, width, height, std::move(handler), error);
}

bool desktop_size(std::int32_t& width, std::int32_t& height) { return layer->desktop_size(width, height); }
void pump_window_events() { layer->pump_window_events(); }
std::string clipboard_text() { return layer->clipboard_text(); }
void set_clipboard_text(const std::string& text) { layer->set_clipboard_text(text); }

}  // namespace kvr::platform
