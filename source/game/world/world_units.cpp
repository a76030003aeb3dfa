// What the World asks of its unit manager.
#include "game/units/unit.h"
#include "game/units/unit_factory.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_update.h"
#include "game/world/level_part.h"
#include "game/world/network_unit_registry.h"
#include "game/world/world.h"
#include "game/world/world_query.h"
#include "scene/object_3d.h"
#include "xml/xml_node.h"

using kvr::script::idstring;

namespace {

const idstring replace_attribute_object("object");
const idstring replace_attribute_with("with");

// The World's roads of a spawn and a deletion, for the unit manager.
class WorldUnitOwner final : public UnitManagerOwner {
public:
    explicit WorldUnitOwner(World& world) : world_(world) {}
    kvr::Unit* spawn_unit(idstring type, const kvr::Vector3& position, const kvr::GQuat& rotation,
                          const kvr::script::ScriptValue& spawn_value) override {
        return kvr::NetworkUnitRegistry::instance().spawn_unit(type, position, rotation, spawn_value);
    }
    void delete_unit(kvr::Unit* unit) override { world_.delete_unit(unit); }

private:
    World& world_;
};

}  // namespace

void World::make_unit_manager(UnitDatabase& database, const kvr::SceneModelSettings& settings) {
    unit_owner_ = std::make_unique<WorldUnitOwner>(*this);
    unit_manager_ = std::make_unique<UnitManager>(unit_owner_.get(), database, settings);
    unit_manager_->factory().scene_models().set_scene(this);
    // A unit with bodies that leaves the physics extent is switched off.
    unit_update::services().in_bounds = [this](const kvr::Vector3& p) {
        return physics_world_ == nullptr ||
               (p.x >= physics_minimum_.x && p.x <= physics_maximum_.x && p.y >= physics_minimum_.y &&
                p.y <= physics_maximum_.y && p.z >= physics_minimum_.z && p.z <= physics_maximum_.z);
    };
    // Units out of the last drawn view animate at their level of detail.
    unit_update::services().in_view = [](const kvr::Vector3& p, float near, float margin, float far) {
        return kvr::is_in_view(kvr::last_world_view(), p, near, margin, far);
    };
    unit_update::services().occluders = [this]() -> const kvr::OccluderManager* { return occluder_manager_.get(); };
    unit_update::services().deferred_calls = [this] { return &deferred_calls_; };
}

void World::forget_unit_services() {
    if (unit_manager_ == nullptr) return;
    unit_update::services().in_bounds = nullptr;
    unit_update::services().in_view = nullptr;
    unit_update::services().occluders = nullptr;
    unit_update::services().deferred_calls = nullptr;
}

void World::delete_all_units() {
    if (unit_manager_ == nullptr) return;
    // The units' "destroy" members may ask for a level change: it waits
    // for the end of the next update.
    const Busy busy(*this);
    // The parts forget their units first (the mass units' idle ones go
    // through remove_unit while it still deletes).
    for (std::size_t i = 0; i < parts_.size(); ++i) parts_[i].part->deleting_units(*this);
    // Nested calls (a unit's destruction may ask for another) leave the
    // deletions refused until the outermost one ends, even if it throws.
    struct Refusing {
        bool& flag;
        const bool before = flag;
        ~Refusing() { flag = before; }
    } refusing{deleting_all_units_};
    deleting_all_units_ = true;
    kvr::NetworkUnitRegistry::instance().clear();
    if (physic_effects_ != nullptr) physic_effects_->stop_all();
    unit_manager_->delete_all_units();
}

void World::delete_unit(kvr::Unit* unit) {
    if (unit == nullptr || deleting_all_units_ || unit_manager_ == nullptr) return;
    kvr::NetworkUnitRegistry::instance().delete_unit(unit);
}

void World::remove_unit(kvr::Unit* unit) {
    if (unit == nullptr || deleting_all_units_ || unit_manager_ == nullptr) return;
    // Whatever road led here, no table of the registry keeps the unit.
    kvr::NetworkUnitRegistry::instance().unregister(unit);
    // Running effects point at the unit and its bodies.
    if (physic_effects_ != nullptr) physic_effects_->stop_for_unit(unit);
    unit_manager_->delete_unit(unit);
}

void World::reset_units() {
    kvr::NetworkUnitRegistry::instance().clear();
    if (unit_manager_ != nullptr) unit_manager_->reset();
}

void World::pre_update_units() {
    if (unit_manager_ != nullptr) unit_manager_->pre_update();
}

void World::update_units() {
    if (unit_manager_ == nullptr) return;
    {
        const Busy busy(*this);
        unit_manager_->update();
    }
    run_pending_change();
}

void World::load_replace(const kvr::XMLNode& element) {
    const std::string* name = element.find_parameter(replace_attribute_object, nullptr);
    const kvr::Object3D* placeholder = name != nullptr ? get_object(idstring(*name)) : nullptr;
    if (placeholder == nullptr || unit_manager_ == nullptr) {
        // No placeholder to replace, or no units: the unit is not asked for.
        element.mark_tree_read();
        return;
    }
    // The unit is the manager's; the placeholder stays in the scene.
    unit_manager_->spawn_unit(element.parameter_id(replace_attribute_with, idstring()),
                              placeholder->world_position(), placeholder->world_rotation(), {});
}
