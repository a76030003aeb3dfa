#include "game/world/mass_unit_subsystem.h"

#include "game/units/mass_unit_handlers.h"
#include "game/world/mass_unit_manager.h"
#include "game/world/network_unit_registry.h"
#include "game/world/world.h"
#include "script/global_libraries.h"
#include "script/subsystems.h"

namespace kvr {

MassUnitSubsystem::MassUnitSubsystem(Subsystems& subsystems) : subsystems_(subsystems) {}

MassUnitSubsystem::~MassUnitSubsystem() = default;

void MassUnitSubsystem::start(Stage stage) {
    if (stage == Stage::mass_units) {
        manager_ = std::make_unique<MassUnitManager>();
        subsystems_.libraries().offer("MassUnitManager", *manager_);
        MassUnitHandlers& handlers = mass_unit_handlers();
        MassUnitManager* const manager = manager_.get();
        handlers.mass_element = [manager](script::idstring type, const XMLNode& mass) {
            manager->register_type(type, mass);
        };
        handlers.adopt_unit = [manager](Unit& unit) { return manager->adopt_unit(&unit); };
        NetworkUnitRegistry::instance().adopt_mass_unit = [manager](Unit* unit) { return manager->adopt_unit(unit); };
    } else if (stage == Stage::world && manager_ != nullptr) {
        World* const world = World::instance();
        if (world == nullptr) return;
        MassUnitManager* const manager = manager_.get();
        World::FrameHooks& hooks = world->hooks();
        hooks.mass_units = [manager](float frame_time) { manager->update(frame_time); };
        hooks.mass_unit_render = [manager](RenderDevice* device) { manager->render(device); };
        hooks.delete_mass_units = [manager] { manager->delete_all_units(); };
        hooks.physics_world_created = [manager](World& created) { manager->attach_physics_world(&created); };
    }
}

void MassUnitSubsystem::stop(Stage stage) {
    if (stage == Stage::world) {
        if (World* const world = World::instance()) {
            // Units the manager keeps out of the World's lists (the model
            // drawers' templates) go while the World can delete them.
            if (manager_ != nullptr) manager_->delete_all_units();
            World::FrameHooks& hooks = world->hooks();
            hooks.mass_units = nullptr;
            hooks.mass_unit_render = nullptr;
            hooks.delete_mass_units = nullptr;
            hooks.physics_world_created = nullptr;
        }
    } else if (stage == Stage::mass_units) {
        mass_unit_handlers() = {};
        NetworkUnitRegistry::instance().adopt_mass_unit = nullptr;
        manager_.reset();
    }
}

}  // namespace kvr
