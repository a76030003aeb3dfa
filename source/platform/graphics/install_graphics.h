// The graphics role, over OpenGL 3.3 core: the card behind the Direct3D
// device (render/d3d9/graphics_layer.h). In a window made with a GL context
// it draws through SDL2's context; without one (no display, CI) through
// EGL on Mesa's software rasteriser. Programs call install_graphics (or
// platform::install(), platform/platform.h) first thing in main. Main
// thread.
#pragma once

namespace kvr::platform {

void install_graphics();

}  // namespace kvr::platform
