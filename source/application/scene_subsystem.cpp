#include "application/scene_subsystem.h"

#include <cmath>

#include "game/world/world_query.h"
#include "scene/camera.h"
#include "scene/scene_manager.h"
#include "scene/model/scene_model_loader.h"

SceneSubsystem::SceneSubsystem() = default;

SceneSubsystem::~SceneSubsystem() { release(); }

void SceneSubsystem::make_camera() { camera_ = std::make_unique<kvr::Camera>(); }

void SceneSubsystem::make_scene_model_loader(const kvr::SceneModelSettings& settings) {
    scene_models_ = std::make_unique<kvr::SceneModelLoader>(settings);
}

void SceneSubsystem::release() {
    scene_models_.reset();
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

void SceneSubsystem::keep_main_view(const kvr::Camera& view) {
    last_camera_position_ = view.world_position();
    last_camera_rotation_ = view.world_rotation();
    fov_ratio_ = std::tan(view.fov_radians() * 0.5f) / std::tan(reference_fov);
    // The world's in-view tests use the frame's camera.
    kvr::record_world_view(kvr::ViewState::of_camera(view));
}
