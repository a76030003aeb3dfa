#include "platform/window/install_window.h"

#include "utility/system/native_dialogs.h"
#include "utility/system/native_window.h"
#include "platform/window/window_layers.h"
#include "render/d3d9/display_modes.h"

namespace kvr::platform {

void install_window() {
    install_window_layer(&sdl_window_layer());
    install_dialog_layer(&sdl_dialog_layer());
    install_display_layer(&sdl_display_layer());
}

}  // namespace kvr::platform
