// The two simple kinds of mass-unit types, neither of which draws.
//
// SimpleSpawnedUnitTypes: each instance is a full unit from its spawn on,
// disabled while no viewer is within the type's "in" distance.
// SimplePooledUnitTypes: an instance is only an entry until a viewer comes
// within "in"; it then borrows a unit from the type's idle list (or spawns
// one), which goes back to the list beyond "out".
//
// Both file their entries in DistanceBands over the twelve simple borders.
// A type is registered from the "spawn" children of its "mass" element; a
// new type starts with in = out = 0. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "game/world/mass_units/mass_unit_bands.h"
#include "platform/rigid_body/kit_islands.h"

namespace kvr {
class Unit;
class XMLNode;
}  // namespace kvr

namespace kvr::mass_units {

// A promoted or idle unit of a kind or drawn type.
struct ActiveUnitRecord {
    script::ScriptValue unit;
    bool pinned = false;
    std::vector<std::int32_t> saved_motion_types;
    GQuat start_rotation;
    std::int32_t target_index = -1;
    float start_distance = 0.0f;
    float last_distance = 1e20f;
    MassUnitEntry draw_entry;
    // The instance as it was when promoted.
    MassUnitEntry origin;
    std::int32_t callback_index = 0;
};

// The unit a script value refers to; null for none or a deleted one.
Unit* unit_of(const script::ScriptValue& value);
// The World's spawn; null without a World, its unit manager or a unit.
Unit* spawn_in_world(idstring type, const Vector3& position, const GQuat& rotation, const script::ScriptValue& data);
// The World's single deletion; nothing for null or without a World.
void delete_from_world(Unit* unit);

// One position and rotation per instance, as scripts read them back.
struct Placement {
    Vector3 position;
    GQuat rotation;
};
using Placements = std::vector<Placement>;

struct Distances {
    float in = 0.0f;
    float out = 0.0f;
};

// Reads "in" and "out" of every "spawn" child into the type's distances.
void read_spawn_distances(const XMLNode& mass, Distances& distances);

// The key an entry is filed by in the simple kinds: 0 while a viewer is
// within "in", else the square of how far (by approximate roots) beyond.
float activation_key(float d_sq, float in);

class SimpleSpawnedUnitTypes {
public:
    SimpleSpawnedUnitTypes();

    void register_type(idstring type, const XMLNode& mass);
    bool has(idstring type) const { return types_.contains(type); }
    // The registered type names in name order.
    std::vector<idstring> type_names() const {
        std::vector<idstring> names;
        for (const auto& [name, distances] : types_) names.push_back(name);
        return names;
    }
    // A disabled unit of the type from the World; null (nothing recorded)
    // when the World spawns none.
    Unit* spawn(idstring type, const Vector3& position, const GQuat& rotation, const script::ScriptValue& data);
    // A unit made elsewhere (a peer's spawn) of a known type; it stays
    // enabled until the sweep finds it far.
    void adopt(Unit& unit);
    // Enables the units a viewer came within "in" of, disables those every
    // viewer left beyond "out".
    void update(const Viewers& viewers);
    void delete_all();
    // Deletes the type's units through the World.
    void delete_units(idstring type);
    void append_positions(idstring type, Placements& out) const;
    std::size_t active_count() const { return active_.size(); }
    void set_full_physics(bool on) { full_physics_ = on; }
    bool full_physics() const { return full_physics_; }
    const Distances* distances(idstring type) const;
    std::int32_t count() const { return count_; }

private:
    void activate(MassUnitEntry& entry);
    void deactivate(ActiveUnitRecord& record, float d_sq);
    // The unit's type's "in"; 0 for a type no longer known.
    float in_of(const Unit& unit) const;

    std::map<idstring, Distances> types_;
    std::int32_t count_ = 0;
    Vector3 last_viewer_position_;
    DistanceBands bands_;
    std::vector<MassUnitEntry> reached_;
    std::vector<ActiveUnitRecord> active_;
    std::int32_t sweep_cursor_ = 0;
    bool changed_ = true;
    bool full_physics_ = false;
};

// Also the listener of the physics world's island activations: a unit
// whose enabling or spawning woke an island is put back to sleep at once,
// so that it comes back at rest.
class SimplePooledUnitTypes final : public rigid_body::IslandActivationListener {
public:
    struct PooledTypeInfo {
        Distances distances;
        std::int32_t count = 0;
        std::vector<ActiveUnitRecord> idle;
        // Counts delete_units of the type and delete_all, so that an
        // activation notices that its unit's scripts deleted the instance.
        std::uint32_t deletions = 0;
    };

    SimplePooledUnitTypes();
    ~SimplePooledUnitTypes() override;
    SimplePooledUnitTypes(const SimplePooledUnitTypes&) = delete;
    SimplePooledUnitTypes& operator=(const SimplePooledUnitTypes&) = delete;

    // Hears the islands of that kit world from now on (null: none).
    void listen_to(const rigid_body::World* world);
    void island_activated(const rigid_body::SimulationIsland&) override { island_activated_ = true; }
    void island_deactivated(const rigid_body::SimulationIsland&) override {}

    void register_type(idstring type, const XMLNode& mass);
    bool has(idstring type) const { return types_.contains(type); }
    // An entry only: no unit is made and the data is not kept.
    void spawn(idstring type, const Vector3& position, const GQuat& rotation);
    // Lends units to the instances a viewer came within "in" of (an idle
    // one first) and takes them back beyond "out".
    void update(const Viewers& viewers);
    void delete_all();
    // Deletes the type's active and idle units through the World and drops
    // its entries.
    void delete_units(idstring type);
    void append_positions(idstring type, Placements& out) const;
    std::size_t active_count() const { return active_.size(); }
    // The registered type names in name order.
    std::vector<idstring> type_names() const;
    const PooledTypeInfo* info(idstring type) const;
    std::int32_t count() const { return count_; }

private:
    void activate(MassUnitEntry& entry, std::uint32_t deletions);
    void deactivate(ActiveUnitRecord& record, float d_sq);

    std::map<idstring, PooledTypeInfo> types_;
    std::int32_t count_ = 0;
    Vector3 last_viewer_position_;
    DistanceBands bands_;
    std::vector<MassUnitEntry> reached_;
    std::vector<ActiveUnitRecord> active_;
    std::int32_t sweep_cursor_ = 0;
    bool changed_ = true;
    const rigid_body::World* islands_ = nullptr;
    // An island was reported woken since the activation under way began
    // (the report's island lives for the call only).
    bool island_activated_ = false;
};

}  // namespace kvr::mass_units
