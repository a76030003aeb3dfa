#include "game/world/world_subsystem.h"

#include "application/context/context_settings.h"
#include "game/units/unit_subsystem.h"
#include "game/world/world.h"
#include "scene/scene_subsystem.h"
#include "scene/model/scene_model_subsystem.h"
#include "script/global_libraries.h"
#include "script/subsystems.h"

namespace kvr {

WorldSubsystem::WorldSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

WorldSubsystem::~WorldSubsystem() { release(); }

void WorldSubsystem::start(Stage stage) {
    switch (stage) {
        case Stage::world: {
            const ContextSettings& context = ContextSettings::instance();
            make_world(context.texture_folder(), context.physics_fps());
            subsystems_.libraries().offer("World", *world_);
            break;
        }
        case Stage::scene_models: world_->set_scene_models(subsystems_.get<SceneModelSubsystem>().loader()); break;
        case Stage::unit_definitions: {
            const SceneModelSubsystem& scene_models = subsystems_.get<SceneModelSubsystem>();
            world_->make_unit_manager(*subsystems_.get<UnitSubsystem>().database(), scene_models.settings());
            break;
        }
        default: break;
    }
}

void WorldSubsystem::stop(Stage) { release(); }

void WorldSubsystem::make_world(const std::string& texture_folder, std::int32_t physics_rate) {
    world_ = std::make_unique<World>(texture_folder + "world\\");
    world_->set_physics_rate(physics_rate);
    if (SceneSubsystem* const scenes = subsystems_.find<SceneSubsystem>()) scenes->set_world_scene(world_.get());
}

void WorldSubsystem::step(Phase phase, Frame& frame) {
    if (!world_) return;
    switch (phase) {
        case Phase::occlusion: world_->occluder_manager()->set_volumes(kept_volumes_); break;
        case Phase::world: world_->update(frame.paused ? 0.0f : frame.game_step); break;
        case Phase::present: kept_volumes_ = world_->occluder_manager()->volumes(); break;
        case Phase::unload_units: world_->delete_all_units(); break;
        case Phase::loaded_units: world_->update_units(); break;
        default: break;
    }
}

void WorldSubsystem::release() {
    if (!world_) return;
    if (SceneSubsystem* const scenes = subsystems_.find<SceneSubsystem>()) scenes->set_world_scene(nullptr);
    world_.reset();
    kept_volumes_.clear();
}

}  // namespace kvr
