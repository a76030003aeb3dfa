#include "game/world/mass_units/mass_unit_kinds.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/units/unit.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_update.h"
#include "game/world/world.h"
#include "physics/physic.h"
#include "scene/model/scene_model.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr::mass_units {

using script::interned;

Unit* unit_of(const script::ScriptValue& value) {
    void* const unit = value.cast_to(Unit::class_id);
    return unit != nullptr ? static_cast<Unit*>(static_cast<script::ScriptInterface*>(unit)) : nullptr;
}

void read_spawn_distances(const XMLNode& mass, Distances& distances) {
    for (auto it = mass.children_begin(XMLNode::element); it != mass.children_end(); ++it) {
        const XMLNode& child = **it;
        if (child.name_id() != interned<"spawn">()) continue;
        read_finite_float(child, distances.in, interned<"in">());
        read_finite_float(child, distances.out, interned<"out">());
    }
}

namespace {

void append_unit_placement(const script::ScriptValue& value, Placements& out) {
    if (const Unit* unit = unit_of(value)) out.push_back({unit->world_position(), unit->world_rotation()});
}

void put_bodies_to_sleep(Unit& unit) {
    if (SceneModel* const model = unit.scene_model()) {
        for (const std::unique_ptr<Body>& body : model->bodies()) {
            if (body) body->deactivate();
        }
    }
}

void refresh_active(Unit& unit) {
    if (SceneModel* const model = unit.scene_model()) model->refresh_active();
}

// The unit's bodies fall asleep at once.
void put_unit_to_sleep(Unit& unit) {
    SceneModel* const model = unit.scene_model();
    if (model == nullptr) return;
    for (const std::unique_ptr<Body>& body : model->bodies()) {
        if (body) body->deactivate();
    }
}

// The band pass of both kinds: each band re-keys a slice of its entries
// (the first band all of them, the others in proportion to the viewer's
// movement against their width, plus the entries added since and ten);
// entries a viewer reached move to `reached`, the others to the band of
// their new key. `keep` answers false for an entry to drop unseen.
template <class KeyOf, class Keep>
void band_pass(DistanceBands& bands, const Viewers& viewers, Vector3& last_viewer_position, bool changed,
               std::vector<MassUnitEntry>& reached, KeyOf key_of, Keep keep) {
    const Vector3 position = viewers.front().position();
    const float moved = (position - last_viewer_position).length();
    last_viewer_position = position;
    auto& all = bands.bands();
    for (std::size_t g = 0; g < all.size(); ++g) {
        DistanceBand& band = *all[g];
        const auto count = static_cast<std::int64_t>(band.entries.size());
        float t = 1.0f;
        if (g == 1) t = moved / (band.min * 0.5f);
        else if (g > 1) t = moved / (band.max - band.min - 1.0f);
        const double slice = static_cast<double>(count) * t + band.added + 10.0;
        // Written so that a slice that is no number (a viewer far out) takes all.
        std::int64_t n = slice < static_cast<double>(count) ? static_cast<std::int64_t>(slice) : count;
        band.added = 0;
        if (changed || moved > 2000.0f) n = count;
        std::size_t at = static_cast<std::size_t>(band.cursor);
        for (std::int64_t i = 0; i < n && !band.entries.empty(); ++i) {
            if (at >= band.entries.size()) at = 0;
            MassUnitEntry& entry = band.entries[at];
            if (!keep(entry)) {
                band.swap_remove(at);
                continue;
            }
            entry.key = key_of(entry);
            if (entry.key == 0.0f) {
                reached.push_back(std::move(entry));
                band.swap_remove(at);
            } else if (!band.holds(entry.key) && !std::isnan(entry.key)) {
                MassUnitEntry moving = std::move(entry);
                band.swap_remove(at);
                bands.insert(std::move(moving));
            } else {
                ++at;
            }
        }
        band.cursor = static_cast<std::int32_t>(at);
    }
}

// The sweep of both kinds: a thirtieth of the active records (at least
// one) per frame; gone units are dropped, those beyond out² deactivated.
template <class OutSq, class Deactivate>
void sweep(std::vector<ActiveUnitRecord>& active, std::int32_t& cursor, const Viewers& viewers, OutSq out_sq,
           Deactivate deactivate) {
    const std::size_t k = active.size() / 30;
    for (std::size_t i = 0; i <= k && !active.empty(); ++i) {
        cursor = static_cast<std::int32_t>((static_cast<std::size_t>(cursor) + 1) % active.size());
        ActiveUnitRecord& record = active[static_cast<std::size_t>(cursor)];
        Unit* const unit = unit_of(record.unit);
        if (unit == nullptr) {
            active.erase(active.begin() + cursor);
            continue;
        }
        const float d_sq = min_distance_sq(viewers, unit->world_position());
        if (d_sq <= out_sq(*unit)) continue;
        deactivate(record, d_sq);
        if (static_cast<std::size_t>(cursor) + 1 != active.size()) std::swap(record, active.back());
        active.pop_back();
        --cursor;
    }
}

}  // namespace

Unit* spawn_in_world(idstring type, const Vector3& position, const GQuat& rotation, const script::ScriptValue& data) {
    World* const world = World::instance();
    UnitManager* const units = world != nullptr ? world->unit_manager() : nullptr;
    if (units == nullptr) {
        script::warn("MassUnitManager",
                     "spawn_unit: no level is loaded; no unit \"" + type.text() + "\" is made");
        return nullptr;
    }
    return units->spawn_unit(type, position, rotation, data);
}

void delete_from_world(Unit* unit) {
    if (World* const world = World::instance(); world != nullptr && unit != nullptr) world->remove_unit(unit);
}

float activation_key(float d_sq, float in) {
    const float beyond = approximate_sqrt(d_sq) - approximate_sqrt(in * in);
    return beyond < 0.0f ? 0.0f : beyond * beyond;
}

SimpleSpawnedUnitTypes::SimpleSpawnedUnitTypes() { bands_.set_borders(simple_kind_borders()); }

void SimpleSpawnedUnitTypes::register_type(idstring type, const XMLNode& mass) {
    read_spawn_distances(mass, types_[type]);
}

const Distances* SimpleSpawnedUnitTypes::distances(idstring type) const {
    const auto found = types_.find(type);
    return found == types_.end() ? nullptr : &found->second;
}

Unit* SimpleSpawnedUnitTypes::spawn(idstring type, const Vector3& position, const GQuat& rotation,
                                    const script::ScriptValue& data) {
    Unit* const unit = spawn_in_world(type, position, rotation, data);
    if (unit == nullptr) return nullptr;
    MassUnitEntry entry(position, rotation, 0.0f);
    entry.unit = script::ScriptValue::from_object(unit);
    if (SceneModel* const model = unit->scene_model()) {
        model->park_bodies = !full_physics_;
        model->park_keyframed_bodies = false;
    }
    unit->set_mass_unit(true);
    unit_update::set_enabled(*unit, false);
    refresh_active(*unit);
    bands_.insert(std::move(entry));
    ++count_;
    changed_ = true;
    return unit;
}

void SimpleSpawnedUnitTypes::adopt(Unit& unit) {
    if (SceneModel* const model = unit.scene_model()) {
        model->park_bodies = !full_physics_;
        model->park_keyframed_bodies = false;
    }
    unit.set_mass_unit(true);
    ++count_;
    ActiveUnitRecord record;
    record.unit = script::ScriptValue::from_object(&unit);
    record.origin = MassUnitEntry(unit.world_position(), unit.world_rotation(), 0.0f);
    record.origin.unit = record.unit;
    active_.push_back(std::move(record));
}

float SimpleSpawnedUnitTypes::in_of(const Unit& unit) const {
    const Distances* found = distances(unit.name());
    return found != nullptr ? found->in : 0.0f;
}

void SimpleSpawnedUnitTypes::update(const Viewers& viewers) {
    band_pass(
        bands_, viewers, last_viewer_position_, changed_, reached_,
        [&](const MassUnitEntry& entry) {
            const Unit* unit = unit_of(entry.unit);
            return activation_key(min_distance_sq(viewers, entry.position), in_of(*unit));
        },
        [](const MassUnitEntry& entry) { return unit_of(entry.unit) != nullptr; });
    for (MassUnitEntry& entry : reached_) activate(entry);
    reached_.clear();
    sweep(
        active_, sweep_cursor_, viewers,
        [&](const Unit& unit) {
            const Distances* found = distances(unit.name());
            return found != nullptr ? found->out * found->out : 0.0f;
        },
        [&](ActiveUnitRecord& record, float d_sq) { deactivate(record, d_sq); });
    changed_ = false;
}

void SimpleSpawnedUnitTypes::activate(MassUnitEntry& entry) {
    Unit* const unit = unit_of(entry.unit);
    if (unit == nullptr) return;
    unit_update::set_enabled(*unit, true);
    // Woken units would all fall at once when a viewer arrives.
    if (!full_physics_ && !changed_) put_bodies_to_sleep(*unit);
    refresh_active(*unit);
    ActiveUnitRecord record;
    record.unit = entry.unit;
    record.origin = std::move(entry);
    active_.push_back(std::move(record));
}

void SimpleSpawnedUnitTypes::deactivate(ActiveUnitRecord& record, float d_sq) {
    Unit* const unit = unit_of(record.unit);
    MassUnitEntry entry(unit->world_position(), unit->world_rotation(), activation_key(d_sq, in_of(*unit)));
    entry.unit = record.unit;
    unit_update::set_enabled(*unit, false);
    bands_.insert(std::move(entry));
}

void SimpleSpawnedUnitTypes::delete_units(idstring type) {
    // The lists are done with before the deletions, whose scripts may
    // spawn or delete mass units.
    std::vector<script::ScriptValue> doomed;
    const auto goes = [&](const script::ScriptValue& value) {
        const Unit* const unit = unit_of(value);
        if (unit != nullptr && unit->name() == type) doomed.push_back(value);
        return unit == nullptr || unit->name() == type;
    };
    for (const std::unique_ptr<DistanceBand>& band : bands_.bands()) {
        std::erase_if(band->entries, [&](const MassUnitEntry& entry) { return goes(entry.unit); });
        band->cursor = 0;
    }
    std::erase_if(active_, [&](const ActiveUnitRecord& record) { return goes(record.unit); });
    for (const script::ScriptValue& value : doomed) delete_from_world(unit_of(value));
}

void SimpleSpawnedUnitTypes::delete_all() {
    // The World deletes the units right after.
    count_ = 0;
    bands_.clear();
    active_.clear();
}

void SimpleSpawnedUnitTypes::append_positions(idstring type, Placements& out) const {
    for (const std::unique_ptr<DistanceBand>& band : bands_.bands()) {
        for (const MassUnitEntry& entry : band->entries) {
            const Unit* unit = unit_of(entry.unit);
            if (unit != nullptr && unit->name() == type) out.push_back({entry.position, entry.rotation});
        }
    }
    for (const ActiveUnitRecord& record : active_) {
        const Unit* unit = unit_of(record.unit);
        if (unit != nullptr && unit->name() == type) append_unit_placement(record.unit, out);
    }
}

SimplePooledUnitTypes::SimplePooledUnitTypes() { bands_.set_borders(simple_kind_borders()); }

void SimplePooledUnitTypes::register_type(idstring type, const XMLNode& mass) {
    read_spawn_distances(mass, types_[type].distances);
}

const SimplePooledUnitTypes::PooledTypeInfo* SimplePooledUnitTypes::info(idstring type) const {
    const auto found = types_.find(type);
    return found == types_.end() ? nullptr : &found->second;
}

std::vector<idstring> SimplePooledUnitTypes::type_names() const {
    std::vector<idstring> names;
    for (const auto& [name, info] : types_) names.push_back(name);
    return names;
}

void SimplePooledUnitTypes::spawn(idstring type, const Vector3& position, const GQuat& rotation) {
    ++types_[type].count;
    MassUnitEntry entry(position, rotation, 0.0f);
    entry.type = type;
    bands_.insert(std::move(entry));
    ++count_;
    changed_ = true;
}

void SimplePooledUnitTypes::update(const Viewers& viewers) {
    band_pass(
        bands_, viewers, last_viewer_position_, changed_, reached_,
        [&](const MassUnitEntry& entry) {
            const PooledTypeInfo* found = info(entry.type);
            return activation_key(min_distance_sq(viewers, entry.position), found != nullptr ? found->distances.in : 0.0f);
        },
        [](const MassUnitEntry&) { return true; });
    // Activation may spawn, and a failed spawn files its entry again. A
    // spawned unit's scripts may delete instances: an entry of a type whose
    // instances went meanwhile goes with them.
    std::vector<MassUnitEntry> reached = std::move(reached_);
    reached_.clear();
    std::vector<std::uint32_t> deletions;
    for (const MassUnitEntry& entry : reached) deletions.push_back(types_[entry.type].deletions);
    for (std::size_t i = 0; i < reached.size(); ++i) {
        if (types_[reached[i].type].deletions == deletions[i]) activate(reached[i], deletions[i]);
    }
    sweep(
        active_, sweep_cursor_, viewers,
        [&](const Unit& unit) {
            const PooledTypeInfo* found = info(unit.name());
            return found != nullptr ? found->distances.out * found->distances.out : 0.0f;
        },
        [&](ActiveUnitRecord& record, float d_sq) { deactivate(record, d_sq); });
    changed_ = false;
}

SimplePooledUnitTypes::~SimplePooledUnitTypes() { listen_to(nullptr); }

void SimplePooledUnitTypes::listen_to(const rigid_body::World* world) {
    if (islands_ != nullptr) rigid_body::remove_island_listener(islands_, this);
    islands_ = world;
    if (world != nullptr) rigid_body::add_island_listener(*world, this);
}

void SimplePooledUnitTypes::activate(MassUnitEntry& entry, std::uint32_t deletions) {
    island_activated_ = false;
    PooledTypeInfo& type = types_[entry.type];
    Unit* unit = nullptr;
    ActiveUnitRecord record;
    while (!type.idle.empty() && unit == nullptr) {
        record = std::move(type.idle.back());
        type.idle.pop_back();
        unit = unit_of(record.unit);
    }
    if (unit != nullptr) {
        unit->assign_position(entry.position);
        unit->assign_rotation(entry.rotation);
        if (SceneModel* const model = unit->scene_model()) model->update_objects();
        unit_update::set_enabled(*unit, true);
        refresh_active(*unit);
    } else {
        unit = spawn_in_world(entry.type, entry.position, entry.rotation, {});
        if (types_[entry.type].deletions != deletions) {
            // Its scripts deleted the type's instances, this one among them.
            delete_from_world(unit);
            return;
        }
        if (unit == nullptr) {
            // Kept for a later try rather than lost.
            entry.key = 1.0f;
            bands_.insert(std::move(entry));
            return;
        }
        unit->set_mass_unit(true);
        record = {};
        record.unit = script::ScriptValue::from_object(unit);
    }
    // Enabling or spawning it woke an island: the unit comes back at rest.
    if (island_activated_) put_unit_to_sleep(*unit);
    record.origin = std::move(entry);
    active_.push_back(std::move(record));
}

void SimplePooledUnitTypes::deactivate(ActiveUnitRecord& record, float d_sq) {
    Unit* const unit = unit_of(record.unit);
    PooledTypeInfo& type = types_[unit->name()];
    MassUnitEntry entry(unit->world_position(), unit->world_rotation(), activation_key(d_sq, type.distances.in));
    entry.type = unit->name();
    unit_update::set_enabled(*unit, false);
    type.idle.push_back(record);
    bands_.insert(std::move(entry));
}

void SimplePooledUnitTypes::delete_units(idstring type) {
    std::erase_if(active_, [&](ActiveUnitRecord& record) {
        Unit* const unit = unit_of(record.unit);
        if (unit == nullptr) return true;
        if (unit->name() != type) return false;
        deactivate(record, 0.0f);
        return true;
    });
    for (const std::unique_ptr<DistanceBand>& band : bands_.bands()) {
        std::erase_if(band->entries, [&](const MassUnitEntry& entry) { return entry.type == type; });
        band->cursor = 0;
    }
    const auto found = types_.find(type);
    if (found == types_.end()) return;
    ++found->second.deletions;
    // Taken out before the deletions, whose scripts may lend or idle units.
    std::vector<ActiveUnitRecord> idle;
    idle.swap(found->second.idle);
    found->second.count = 0;
    for (const ActiveUnitRecord& record : idle) delete_from_world(unit_of(record.unit));
}

void SimplePooledUnitTypes::delete_all() {
    count_ = 0;
    bands_.clear();
    active_.clear();
    std::vector<ActiveUnitRecord> idle;
    for (auto& [name, info] : types_) {
        for (ActiveUnitRecord& record : info.idle) idle.push_back(std::move(record));
        info.idle.clear();
        info.count = 0;
        ++info.deletions;
    }
    for (const ActiveUnitRecord& record : idle) delete_from_world(unit_of(record.unit));
}

void SimplePooledUnitTypes::append_positions(idstring type, Placements& out) const {
    for (const std::unique_ptr<DistanceBand>& band : bands_.bands()) {
        for (const MassUnitEntry& entry : band->entries) {
            if (entry.type == type) out.push_back({entry.position, entry.rotation});
        }
    }
    for (const ActiveUnitRecord& record : active_) {
        if (record.origin.type == type) append_unit_placement(record.unit, out);
    }
}

}  // namespace kvr::mass_units
