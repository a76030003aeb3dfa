// The window role's layers, one object each, made on first use and never
// destroyed; install_window() installs them.
#pragma once

namespace kvr::platform {

class DialogLayer;
class DisplayLayer;
class WindowLayer;

DialogLayer& sdl_dialog_layer();
DisplayLayer& sdl_display_layer();
WindowLayer& sdl_window_layer();

}  // namespace kvr::platform
