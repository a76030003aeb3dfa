// The handlers that the Direct3D device offers the layers above it, filled
// when their libraries register (script/registry.h):
// - the view and projection matrices of a camera (the scene's cameras),
//   with which the device draws atoms that bring no transform of their own
//   (debug lines) through the rendering environment's camera.
//
// The table belongs to a registry (Registry::handlers); the device reads
// the process's, device_handlers(). An empty entry means none: such atoms
// are drawn in clip space. Main thread only.
#pragma once

#include <functional>

#include "utility/math/math_types.h"

namespace kvr {

class Camera;

struct DeviceHandlers {
    // False, the matrices untouched, when the camera has none to give.
    std::function<bool(const Camera& camera, Matrix4& view, Matrix4& projection)> camera_matrices;
};

// The process's table.
DeviceHandlers& device_handlers();

}  // namespace kvr
