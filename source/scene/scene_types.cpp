#include "scene/scene_types.h"

#include "scene/camera.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_3d.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_manager.h"
#include "script/registry.h"

namespace kvr {

void register_scene_types(Registry& registry) {
    registry.add_class<Object3D>();
    registry.add_class<Light>();
    registry.add_class<LightSet>();
    registry.add_class<Camera>();
    registry.add_script_class<RenderableObject3D>();
    registry.add_class<SceneManager>();
    registry.add_class<Underlay>();
}

}  // namespace kvr
