#include "application/application_types.h"

#include "application/application.h"
#include "application/game_viewports.h"
#include "application/localizer.h"
#include "application/platform_settings.h"
#include "application/silhouette_texturizer.h"
#include "application/system_info.h"
#include "game/cameras/camera_handlers.h"
#include "physics/havok_base_system.h"
#include "physics/physics_handlers.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace kvr {

void register_application_types(Registry& registry) {
    registry.add_class<Application>();
    registry.add_class<SystemInfo>();
    registry.add_class<Localizer>();
    registry.add_class<ApplicationViewPort>();
    registry.add_class<WorldViewPort>();
    registry.add_class<FaropticViewPort>();
    registry.add_class<SceneViewPort>();
    registry.add_class<SilhouetteTexturizer>();
    registry.handlers<SceneHandlers>().game_paused = [] {
        return Application::instance() != nullptr && Application::instance()->paused;
    };
    CameraHandlers& cameras = registry.handlers<CameraHandlers>();
    cameras.application_paused = [] { return Application::instance() != nullptr && Application::instance()->paused; };
    cameras.debug_settings = []() -> const StatsBlock* {
        return Application::instance() != nullptr ? Application::instance()->statsblocks.global_settings() : nullptr;
    };
    registry.handlers<PhysicsHandlers>().debug_settings = cameras.debug_settings;
    // The physics kit's base system runs while the platform settings of an
    // application made from now on live.
    set_physics_base_hooks({&kvr::init_havok_base_system, &kvr::install_custom_havok_error,
                            &kvr::shutdown_havok_base_system});
}

}  // namespace kvr
