#include "scene/scene_subsystem.h"

#include <cmath>

#include "application/context/context_settings.h"
#include "scene/camera.h"
#include "scene/scene_handlers.h"
#include "scene/scene_manager.h"
#include "script/global_libraries.h"
#include "script/subsystems.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"

namespace kvr {

SceneSubsystem::SceneSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

SceneSubsystem::~SceneSubsystem() { release(); }

void SceneSubsystem::start(Stage stage) {
    switch (stage) {
        case Stage::world: scene_handlers().texture_folder = ContextSettings::instance().texture_folder(); break;
        case Stage::camera: make_camera(); break;
        case Stage::scenes: {
            const ContextSettings& context = ContextSettings::instance();
            try {
                read_configuration(context.scene_config(), context.texture_folder());
            } catch (const ErrorWithCStack& error) {
                // The file is required: a misspelt name in the context ends the start-up, said
                // with the context's line and the near path meant.
                const std::string origin = context.named_at(context.scene_config());
                if (origin.empty() || VirtualFileSystem::instance().exists(context.scene_config())) throw;
                throw ErrorWithCStack(error.what() + origin);
            }
            for (const auto& [name, entry] : table_) {
                if (entry.owned_scene) subsystems_.libraries().offer_in("scenes", name.text(), *entry.owned_scene);
            }
            break;
        }
        default: break;
    }
}

void SceneSubsystem::stop(Stage stage) {
    if (stage == Stage::scenes) {
        for (auto& [name, entry] : table_) entry.owned_scene.reset();
        table_.clear();
    } else if (stage == Stage::camera) {
        camera_.reset();
    }
}

void SceneSubsystem::step(Phase phase, Frame&) {
    if (phase == Phase::scenes) {
        update();
    } else if (phase == Phase::unload_scenes) {
        reset_scenes();
    }
}

void SceneSubsystem::read_configuration(const std::string& file, const std::string& texture_folder) {
    read_scene_configuration(table_, file, world_scene_, texture_folder);
}

void SceneSubsystem::make_camera() { camera_ = std::make_unique<Camera>(); }

void SceneSubsystem::release() {
    camera_.reset();
    for (auto& [name, entry] : table_) entry.owned_scene.reset();
    table_.clear();
}

void SceneSubsystem::update() {
    for (auto& [name, entry] : table_) {
        if (entry.owned_scene) entry.owned_scene->update();
    }
}

void SceneSubsystem::reset_scenes() {
    for (auto& [name, entry] : table_) {
        if (entry.scene != nullptr) entry.scene->reset();
    }
}

void SceneSubsystem::keep_main_view(const Camera& view) {
    last_camera_position_ = view.world_position();
    last_camera_rotation_ = view.world_rotation();
    fov_ratio_ = std::tan(view.fov_radians() * 0.5f) / std::tan(reference_fov);
}

}  // namespace kvr
