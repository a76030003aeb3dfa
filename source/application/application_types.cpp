#include "application/application_types.h"

#include "application/application.h"
#include "application/application_subsystem.h"
#include "application/game_viewports.h"
#include "application/localizer.h"
#include "application/platform_settings.h"
#include "application/process_flags.h"
#include "application/silhouette_texturizer.h"
#include "game/cameras/camera_handlers.h"
#include "gui/framework/gui_root.h"
#include "online/stats_subsystem.h"
#include "physics/havok_base_system.h"
#include "physics/physics_handlers.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace kvr {

void register_application_types(Registry& registry) {
    registry.add_class<Application>();
    registry.add_class<Localizer>();
    registry.add_class<ApplicationViewPort>();
    registry.add_class<WorldViewPort>();
    registry.add_class<FaropticViewPort>();
    registry.add_class<SceneViewPort>();
    registry.add_class<SilhouetteTexturizer>();
    SceneHandlers& scenes = registry.handlers<SceneHandlers>();
    scenes.game_paused = [] { return Application::instance() != nullptr && Application::instance()->paused; };
    scenes.crashed = [] { return crashed; };
    scenes.viewport_kinds = [](const std::string& names) { return viewport_class_ids(parse_viewport_flags(names)); };
    CameraHandlers& cameras = registry.handlers<CameraHandlers>();
    cameras.application_paused = [] { return Application::instance() != nullptr && Application::instance()->paused; };
    cameras.debug_settings = []() -> const StatsBlock* {
        return Application::instance() != nullptr ? Application::instance()->statsblocks().global_settings() : nullptr;
    };
    registry.handlers<PhysicsHandlers>().debug_settings = cameras.debug_settings;
    registry.handlers<gui::GuiHandlers>().screen_resolution = [] {
        const Application* application = Application::instance();
        if (application == nullptr) return Vector2{640.0f, 480.0f};
        const Vector3 resolution = application->screen_resolution();
        return Vector2{resolution.x, resolution.y};
    };
    registry.handlers<gui::GuiHandlers>().localized_text = [](script::idstring id) {
        return Localizer::instance().lookup(id);
    };
    registry.handlers<gui::GuiHandlers>().localized_text_ids = [] { return Localizer::instance().ids(); };
    // The physics kit's base system runs while the platform settings of an
    // application made from now on live.
    set_physics_base_hooks({&kvr::init_havok_base_system, &kvr::install_custom_havok_error,
                            &kvr::shutdown_havok_base_system});

    registry.add_subsystem<ApplicationSubsystem>(
        {Stage::context, Stage::system_info, Stage::levels_document, Stage::texturizer, Stage::letterbox,
         Stage::levels, Stage::ready},
        {Phase::file_reads, Phase::window_messages, Phase::quit, Phase::pause, Phase::level_loads, Phase::clocks,
         Phase::idle, Phase::level_update, Phase::level_render, Phase::remote_commands, Phase::reset_clocks,
         Phase::switch_bundle});
}

}  // namespace kvr
