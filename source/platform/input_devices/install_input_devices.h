// The input devices role: the keyboard, the mouse and the game controllers
// over SDL2 (input/input_devices.h). Programs call install_input_devices
// (or platform::install(), platform/platform.h) first thing in main. Main
// thread.
#pragma once

namespace kvr::platform {

void install_input_devices();

}  // namespace kvr::platform
