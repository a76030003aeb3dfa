// The graphics layer over OpenGL, made on first use and never destroyed;
// install_graphics() installs it.
#pragma once

namespace kvr::platform {

class GraphicsLayer;

GraphicsLayer& gl_graphics_layer();

}  // namespace kvr::platform
