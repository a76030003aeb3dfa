#include "application/application_types.h"

#include "application/application.h"
#include "application/game_viewports.h"
#include "application/localizer.h"
#include "application/silhouette_texturizer.h"
#include "application/system_info.h"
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
}

}  // namespace kvr
