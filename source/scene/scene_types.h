// The scene graph's registration (script/registry.h): scene nodes, lights,
// light sets and cameras (which scene archives hold), renderable nodes, the
// scenes that scripts see, and what the scene's own `load_scene` elements
// do (scene_handlers.h).
#pragma once

namespace kvr {

class Registry;

void register_scene_types(Registry& registry);

}  // namespace kvr
