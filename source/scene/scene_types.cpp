#include "scene/scene_types.h"

#include "render/d3d9/device_handlers.h"
#include "scene/camera.h"
#include "scene/custom_sp_animator.h"
#include "scene/light.h"
#include "scene/light_set.h"
#include "scene/object_3d.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "scene/scene_subsystem.h"
#include "script/registry.h"

namespace kvr {

void register_scene_types(Registry& registry) {
    registry.add_class<Object3D>();
    registry.add_class<Light>();
    registry.add_class<LightSet>();
    registry.add_class<Camera>();
    registry.add_class<RenderableObject3D>();
    registry.add_class<SceneManager>();
    registry.add_class<Underlay>();
    registry.add_class<CustomSPAnimator>();

    // The drawing device draws debug lines through the current camera.
    registry.handlers<DeviceHandlers>().camera_matrices = [](const Camera& camera, Matrix4& view,
                                                             Matrix4& projection) {
        view = camera.view_matrix();
        projection = camera.projection_matrix();
        return true;
    };

    SceneHandlers& scene = registry.handlers<SceneHandlers>();
    scene.add_element("object", &SceneManager::load_object_element);
    scene.add_element("ghost", &SceneManager::load_object_element);
    scene.add_element("light", &SceneManager::load_light_element);
    scene.add_element("default_shadow_light", &SceneManager::load_default_shadow_light);
    scene.add_element("global_ambient", &SceneManager::load_global_ambient);
    scene.add_element("animation_group", &SceneManager::load_animation_group);
    scene.add_element("topssurface", &SceneManager::load_tops_surface);
    scene.add_element("fog_enable", &SceneManager::load_fog_enable);
    scene.add_element("fog_start", &SceneManager::load_fog_start);
    scene.add_element("fog_end", &SceneManager::load_fog_end);
    scene.add_element("fog_color", &SceneManager::load_fog_color);
    scene.add_element("sp_animator",
                      [](SceneManager& /*scene*/, const XMLNode& element) { load_sp_animator(element, sp_animators()); });
    scene.level_unloaded.push_back([] { sp_animators().clear(); });

    registry.add_subsystem<SceneSubsystem>({Stage::world, Stage::camera, Stage::scenes},
                                           {Phase::scenes, Phase::unload_scenes});
}

}  // namespace kvr
