// The cameras' registration (script/registry.h): the script classes of the
// director, the camera controllers and the shake mixer. The kinds of
// controller that camera descriptions make are registered into the camera
// handlers (camera_handlers.h) by the libraries that define them.
#pragma once

namespace kvr {

class Registry;

void register_game_cameras_types(Registry& registry);

}  // namespace kvr
