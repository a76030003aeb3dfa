// The registration of shadows and visibility's model-building part
// (script/registry.h): every new scene gets a ModelLocker over the render
// system's device and the scene's culling manager
// (SceneHandlers::create_model_locker, scene/scene_handlers.h).
#pragma once

namespace kvr {

class Registry;

void register_render_shadows_types(Registry& registry);

}  // namespace kvr
