#include "game/world/mass_units/mass_unit_manager.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "game/world/world.h"
#include "physics/physics_world.h"
#include "render/rendering_environment.h"
#include "render/viewport.h"
#include "scene/camera.h"
#include "scene/scene_handlers.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/script_warning.h"
#include "xml/xml_node.h"

using kvr::script::interned;
using kvr::script::ScriptValue;
using kvr::mass_units::MassUnitViewer;
using kvr::mass_units::Placements;
using kvr::mass_units::unit_of;

namespace {

// The test of one kind: false for a "class_name", a "drawers",
// "rotate_to_camera" or "callback" child, or a "spawn" child with
// "prevent", "at_start_position", "callback", method "spawn" or the method
// word the kind refuses.
bool kind_accepts(const kvr::XMLNode& mass, std::string_view refused_method) {
    if (mass.find_parameter(interned<"class_name">(), nullptr) != nullptr) return false;
    for (auto it = mass.children_begin(kvr::XMLNode::element); it != mass.children_end(); ++it) {
        const kvr::XMLNode& child = **it;
        const auto name = child.name_id();
        if (name == interned<"drawers">() || name == interned<"rotate_to_camera">() || name == interned<"callback">())
            return false;
        if (name != interned<"spawn">()) continue;
        for (const auto attribute : {interned<"prevent">(), interned<"at_start_position">(), interned<"callback">()}) {
            if (child.find_parameter(attribute, nullptr) != nullptr) return false;
        }
        if (const std::string* method = child.find_parameter(interned<"method">(), nullptr);
            method != nullptr && (*method == "spawn" || *method == refused_method))
            return false;
    }
    return true;
}

}  // namespace

MassUnitManager::MassUnitManager() { kvr::MassUnitTextureListener::set_instance(this); }

MassUnitManager::~MassUnitManager() {
    if (kvr::MassUnitTextureListener::instance() == this) kvr::MassUnitTextureListener::set_instance(nullptr);
}

void MassUnitManager::register_type(idstring type, const kvr::XMLNode& mass) {
    if (kind_accepts(mass, "pool")) {
        spawned_types_.register_type(type, mass);
    } else if (kind_accepts(mass, "enable")) {
        pooled_types_.register_type(type, mass);
    } else {
        auto drawn = std::make_unique<DrawnUnitType>(type);
        drawn->load(mass);
        // A type registered again replaces the earlier record.
        remove_active(drawn_types_[type].get());
        drawn_types_[type] = std::move(drawn);
    }
}

kvr::Unit* MassUnitManager::spawn_unit(idstring type, const kvr::Vector3& position, const kvr::GQuat& rotation,
                                       const ScriptValue& data) {
    if (!enabled_) return kvr::mass_units::spawn_in_world(type, position, rotation, data);
    if (spawned_types_.has(type)) return spawned_types_.spawn(type, position, rotation, data);
    if (pooled_types_.has(type)) {
        pooled_types_.spawn(type, position, rotation);
        return nullptr;
    }
    const auto found = drawn_types_.find(type);
    if (found == drawn_types_.end()) {
        std::vector<idstring> names = spawned_types_.type_names();
        const std::vector<idstring> pooled = pooled_types_.type_names();
        names.insert(names.end(), pooled.begin(), pooled.end());
        std::vector<std::string_view> known;
        for (const idstring name : names) known.push_back(name.text());
        for (const auto& [name, drawn] : drawn_types_) known.push_back(name.text());
        kvr::script::say_not_found("MassUnitManager", "spawn_unit", "mass-unit type", type.text(), "", known,
                                   "no unit is placed");
        return nullptr;
    }
    DrawnUnitType* const drawn = found->second.get();
    // A type that lost its instances while it was listed (a deletion's
    // scripts spawned it, and its own deletion came after) is listed once.
    const auto listed = [&] {
        return std::find(active_drawn_types_.begin(), active_drawn_types_.end(), drawn) !=
               active_drawn_types_.end();
    };
    if (drawn->count() == 0 && !listed()) active_drawn_types_.push_back(drawn);
    kvr::Unit* const unit = drawn->spawn(position, rotation, data);
    // Method "enable" makes the unit first, whose scripts may have deleted
    // the type's instances (making it inactive) before this one was filed.
    if (!listed()) active_drawn_types_.push_back(drawn);
    return unit;
}

bool MassUnitManager::adopt_unit(kvr::Unit* unit) {
    if (!enabled_ || unit == nullptr || !spawned_types_.has(unit->name())) return false;
    spawned_types_.adopt(*unit);
    return true;
}

bool MassUnitManager::can_spawn_unit(idstring type) const {
    return spawned_types_.has(type) || pooled_types_.has(type) || drawn_types_.contains(type);
}

// The deletions run scripts, which may spawn again: a type they make
// active stays active.
void MassUnitManager::delete_all_units() {
    external_viewers_.clear();
    active_drawn_types_.clear();
    spawned_types_.delete_all();
    pooled_types_.delete_all();
    for (const auto& [name, drawn] : drawn_types_) drawn->delete_all();
}

void MassUnitManager::delete_units(idstring type) {
    spawned_types_.delete_units(type);
    pooled_types_.delete_units(type);
    const auto found = drawn_types_.find(type);
    if (found == drawn_types_.end()) return;
    remove_active(found->second.get());
    found->second->delete_all();
}

void MassUnitManager::remove_active(const DrawnUnitType* type) {
    std::erase(active_drawn_types_, type);
}

Placements MassUnitManager::instances(idstring type) const {
    Placements out;
    if (spawned_types_.has(type)) spawned_types_.append_positions(type, out);
    else if (pooled_types_.has(type)) pooled_types_.append_positions(type, out);
    if (const DrawnUnitType* drawn = drawn_type(type)) drawn->append_positions(out);
    return out;
}

std::vector<kvr::script::idstring> MassUnitManager::pooled_types_with_instances() const {
    std::vector<idstring> names;
    for (const auto& [name, drawn] : drawn_types_) {
        if (drawn->method() == DrawnUnitType::pool && !instances(name).empty()) names.push_back(name);
    }
    for (const idstring name : pooled_types_.type_names()) {
        if (!instances(name).empty()) names.push_back(name);
    }
    return names;
}

kvr::script::ScriptVector* MassUnitManager::unit_positions(idstring type) const {
    auto* vector = new kvr::script::ScriptVector(true);
    for (const auto& placement : instances(type)) vector->push_back(ScriptValue::from_vector3(placement.position));
    return vector;
}

kvr::script::ScriptVector* MassUnitManager::unit_rotations(idstring type) const {
    auto* vector = new kvr::script::ScriptVector(true);
    for (const auto& placement : instances(type)) vector->push_back(ScriptValue::from_rotation(placement.rotation));
    return vector;
}

kvr::script::ScriptVector* MassUnitManager::pool_spawned_types_loaded() const {
    auto* vector = new kvr::script::ScriptVector(true);
    for (const idstring name : pooled_types_with_instances()) vector->push_back(ScriptValue::from_string(name.text()));
    return vector;
}

const kvr::mass_units::DrawnUnitType* MassUnitManager::drawn_type(idstring type) const {
    const auto found = drawn_types_.find(type);
    return found == drawn_types_.end() ? nullptr : found->second.get();
}

void MassUnitManager::jump(const kvr::Vector3& position) {
    jump_pending_ = true;
    jump_position_ = position;
}

void MassUnitManager::collect_viewer(const MassUnitViewer& viewer) {
    if (!frozen_) collected_viewers_.push_back(viewer);
}

void MassUnitManager::update(float) {
    if (frozen_) return;
    if (jump_pending_ && !collected_viewers_.empty()) {
        viewers_ = {collected_viewers_.front().moved_to(jump_position_)};
        jump_pending_ = false;
    } else {
        viewers_ = collected_viewers_;
    }
    collected_viewers_.clear();
    if (viewers_.empty()) return;

    const MassUnitViewer first = viewers_.front();
    std::erase_if(external_viewers_, [](const ScriptValue& value) { return unit_of(value) == nullptr; });
    for (const ScriptValue& value : external_viewers_) {
        viewers_.push_back(first.moved_to(unit_of(value)->world_position()));
    }

    spawned_types_.update(viewers_);
    pooled_types_.update(viewers_);
    // A drawn type's spawns and callbacks run scripts, which may spawn
    // (making another type active), delete a type's units or all units
    // (making types inactive): a copy is walked, each type only while it
    // is still active.
    const std::vector<DrawnUnitType*> drawn_types = active_drawn_types_;
    for (DrawnUnitType* drawn : drawn_types) {
        if (std::find(active_drawn_types_.begin(), active_drawn_types_.end(), drawn) != active_drawn_types_.end())
            drawn->update(viewers_);
    }
}

void MassUnitManager::render(kvr::RenderDevice* device) {
    const kvr::RenderingEnvironment* environment = kvr::RenderingEnvironment::instance();
    if (environment != nullptr && environment->camera != nullptr && !frozen_ &&
        kvr::viewport_of_kind(environment->viewport, "default") &&
        !kvr::viewport_of_kind(environment->viewport, "faroptic")) {
        const kvr::Camera& camera = *environment->camera;
        collected_viewers_.emplace_back(camera.world_transform(), camera.frustum().planes);
    }
    // A model drawer's first draw spawns its source unit, whose scripts may
    // spawn mass units (another type becomes active, a band grows) or delete
    // them: every type readies its drawers (a copy walked, each type while
    // still active) before any fills the lists that point into its bands.
    const std::vector<DrawnUnitType*> drawn_types = active_drawn_types_;
    for (DrawnUnitType* drawn : drawn_types) {
        if (std::find(active_drawn_types_.begin(), active_drawn_types_.end(), drawn) !=
            active_drawn_types_.end())
            drawn->set_up_drawers();
    }
    for (DrawnUnitType* drawn : active_drawn_types_) drawn->draw(device);
}

void MassUnitManager::acquire_type_resources(idstring type) {
    if (const auto found = drawn_types_.find(type); found != drawn_types_.end()) found->second->acquire_resources();
}

void MassUnitManager::release_type_resources(idstring type) {
    if (const auto found = drawn_types_.find(type); found != drawn_types_.end()) found->second->release_resources();
}

void MassUnitManager::attach_physics_world(World* world) {
    const kvr::PhysicsWorld* physics = world != nullptr ? world->physics_world() : nullptr;
    pooled_types_.listen_to(physics != nullptr ? physics->kit_world() : nullptr);
}

void MassUnitManager::add_external_viewer(kvr::Unit* unit) {
    if (unit == nullptr) return;
    const bool listed = std::any_of(external_viewers_.begin(), external_viewers_.end(),
                                    [&](const ScriptValue& value) { return unit_of(value) == unit; });
    if (!listed) external_viewers_.push_back(ScriptValue::from_object(unit));
}

void MassUnitManager::remove_external_viewer(kvr::Unit* unit) {
    const auto found = std::find_if(external_viewers_.begin(), external_viewers_.end(),
                                    [&](const ScriptValue& value) { return unit_of(value) == unit; });
    if (found != external_viewers_.end()) external_viewers_.erase(found);
}
