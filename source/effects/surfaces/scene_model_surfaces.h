// The effect surfaces of scene models: the reader of their `effect_surface`
// entries (name, effect and object required; otherwise the element stays
// in the definition's `extra`) and the maker the scene-model builder calls
// (scene_model_handlers.h). Registration joins both.
#pragma once

namespace kvr {

class Registry;

void add_scene_model_effect_surfaces(Registry& registry);

}  // namespace kvr
