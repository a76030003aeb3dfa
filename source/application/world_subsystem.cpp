#include "application/world_subsystem.h"

#include "game/world/world.h"
#include "scene/model/scene_model_loader.h"

WorldSubsystem::WorldSubsystem() = default;

WorldSubsystem::~WorldSubsystem() { release(); }

void WorldSubsystem::make_world(const std::string& texture_folder, std::int32_t physics_rate) {
    world_ = std::make_unique<World>(texture_folder + "world\\");
    world_->set_physics_rate(physics_rate);
}

void WorldSubsystem::set_scene_models(kvr::SceneModelLoader* loader) {
    if (world_) world_->set_scene_models(loader);
}

void WorldSubsystem::make_unit_manager(UnitDatabase& database, const kvr::SceneModelSettings& settings) {
    if (world_) world_->make_unit_manager(database, settings);
}

void WorldSubsystem::update(float frame_time) {
    if (world_) world_->update(frame_time);
}

void WorldSubsystem::release() { world_.reset(); }
