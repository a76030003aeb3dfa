// The scene graph's registration (script/registry.h): scene nodes, lights,
// light sets and cameras (which scene archives hold), renderable nodes, and
// the scenes that scripts see.
#pragma once

namespace kvr {

class Registry;

void register_scene_types(Registry& registry);

}  // namespace kvr
