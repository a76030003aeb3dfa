// The scene-model library's registration (script/registry.h): the readers
// of the scene-model file elements that this library knows, into the
// scene-model handlers (scene_model_handlers.h): `animation_set`,
// `object`, `ghost`, `lod_object`, `body`, `phantom`, `bodies`,
// `collidable_group`, `sweepers`, `collision_detection`, `light`,
// `graphic_group`, `merge_patch`, `animation_group`, `cloth`, `occluder`,
// `map` and `ambient`.
#pragma once

namespace kvr {

class Registry;

void register_scene_model_types(Registry& registry);

}  // namespace kvr
