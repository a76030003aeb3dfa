#include "game/world/mass_units/mass_unit_subsystem.h"

#include "game/units/mass_unit_handlers.h"
#include "game/world/level_part.h"
#include "game/world/mass_units/mass_unit_manager.h"
#include "game/world/network_unit_registry.h"
#include "game/world/world.h"
#include "script/global_libraries.h"
#include "script/subsystems.h"

namespace kvr {

// The mass units in the World's level: stepped after the units, drawn in
// each view, told before every unit goes and of each new physics world.
class MassUnitSubsystem::Part final : public LevelPart {
public:
    explicit Part(MassUnitManager& manager) : manager_(manager) {}

    void physics_world_made(World& world) override { manager_.attach_physics_world(&world); }
    void units_updated(World& /*world*/, float frame_time) override { manager_.update(frame_time); }
    void draw(World& /*world*/, RenderDevice* device) override { manager_.render(device); }
    void deleting_units(World& /*world*/) override { manager_.delete_all_units(); }

private:
    MassUnitManager& manager_;
};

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
        part_ = std::make_unique<Part>(*manager_);
        world->add_part(*part_, part_order);
    }
}

void MassUnitSubsystem::stop(Stage stage) {
    if (stage == Stage::world) {
        if (World* const world = World::instance()) {
            // Units the manager keeps out of the World's lists (the model
            // drawers' templates) go while the World can delete them.
            if (manager_ != nullptr) manager_->delete_all_units();
            if (part_ != nullptr) world->remove_part(*part_);
        }
        part_.reset();
    } else if (stage == Stage::mass_units) {
        mass_unit_handlers() = {};
        NetworkUnitRegistry::instance().adopt_mass_unit = nullptr;
        manager_.reset();
    }
}

}  // namespace kvr
