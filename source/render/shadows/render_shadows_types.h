// The registration of shadows and visibility's model-building part
// (script/registry.h): shadow casters, edge lists and author tags as
// archives hold them, what a scene asks of its casters
// (SceneHandlers::shadow_caster_kind), and a ModelLocker over the render
// system's device and the scene's culling manager for every new scene
// (SceneHandlers::create_model_locker, scene/scene_handlers.h).
#pragma once

namespace kvr {

class Registry;

void register_render_shadows_types(Registry& registry);

}  // namespace kvr
