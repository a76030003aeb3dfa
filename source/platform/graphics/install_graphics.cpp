#include "platform/graphics/install_graphics.h"

#include "platform/graphics/gl_context.h"
#include "platform/graphics/gl_device.h"
#include "render/d3d9/graphics_layer.h"

namespace kvr::platform {

void install_graphics() {
    fit_rasteriser_threads();
    install_graphics_layer(&gl_graphics_layer());
}

}  // namespace kvr::platform
