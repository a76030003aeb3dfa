#include "utility/system/native_dialogs.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<DialogLayer> dialog_layer("dialog layer");

}  // namespace

DialogLayer* install_dialog_layer(DialogLayer* installed) { return dialog_layer.install(installed); }

std::unique_ptr<NativeSplash> show_splash(std::span<const unsigned char> bmp, const std::string& title) {
    return dialog_layer->show_splash(bmp, title);
}

bool show_message_box(const std::string& title, const std::string& text, NativeWindow* owner,
                      bool (*stop)() noexcept) {
    return dialog_layer->show_message_box(title, text, owner, stop);
}

bool show_error_window(const std::string& title, const std::string& text, NativeWindow* owner,
                       bool (*stop)() noexcept) {
    return dialog_layer->show_error_window(title, text, owner, stop);
}

}  // namespace kvr::platform
