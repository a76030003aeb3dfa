// The window role, over SDL2: the application window, its events and the
// clipboard (application/native_window.h), the splash window and message
// boxes (application/native_dialogs.h), and the displays with their modes
// (render/d3d9/display_modes.h). Programs call install_window (or
// platform::install(), platform/platform.h) first thing in main. Main
// thread.
#pragma once

namespace kvr::platform {

void install_window();

}  // namespace kvr::platform
