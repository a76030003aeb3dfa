// The physics stages of the query pipeline (utility/objects/collector.h).
//
// CollidableCollector takes the kit's overlap results, SlotFilter keeps the
// objects whose unit's slot is in a mask (objects of no unit never pass),
// ExtractBodies, ExtractPhantoms and ExtractUnits turn kit objects into game
// objects and pass each once per query, MassCollector sums masses
// (keyframed bodies add nothing).
//
// A unit's slot is the units' business: they register a lookup; until
// then no object has a unit slot. Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "physics/collision_filter.h"
#include "physics/slot_mask.h"
#include "utility/objects/collector.h"

namespace kvr {

class Body;
class Phantom;
class Unit;

using UnitSlotLookup = std::int32_t (*)(const Unit* unit);
void set_unit_slot_lookup(UnitSlotLookup lookup);
// -1 without a lookup.
std::int32_t unit_slot(const Unit* unit);
// How far a unit reaches around its bodies, for the searches that take
// units touching a sphere; 0 without a lookup.
using UnitRadiusLookup = float (*)(const Unit* unit);
void set_unit_radius_lookup(UnitRadiusLookup lookup);
float unit_radius(const Unit* unit);

// Bodies keep their unit's slot (Physic::unit_slot) while this count
// stands; it moves with a new lookup and whenever a unit's slot changes,
// which the units report.
namespace detail {
inline std::uint32_t unit_slot_generation = 1;
}
// Never 0, which a body holds before its first read.
inline void note_unit_slot_change() {
    if (++detail::unit_slot_generation == 0) detail::unit_slot_generation = 1;
}

using KitObject = rigid_body::WorldObject*;

// Hands the kit's overlapping objects to the next stage.
class CollidableCollector final : public Generator<KitObject> {
public:
    explicit CollidableCollector(Collector<KitObject>& next) : next_(next) {}
    void add(const std::vector<KitObject>& objects) {
        for (KitObject object : objects) next_.collect(object);
    }

private:
    Collector<KitObject>& next_;
};

class SlotFilter final : public Filter<KitObject, KitObject> {
public:
    SlotFilter(Collector<KitObject>& next, const SlotMask& mask) : Filter(next), mask_(mask) {}
    void collect(KitObject object) override;

private:
    SlotMask mask_;
};

// The game object of each kit object, each once.
template <class T>
class Extract final : public Filter<KitObject, T> {
public:
    explicit Extract(Collector<T>& next) : Filter<KitObject, T>(next) {}
    void collect(KitObject object) override {
        const CollisionPairInfo info(*object);
        T found = pick(info);
        if (found == nullptr || std::find(passed_.begin(), passed_.end(), found) != passed_.end()) return;
        passed_.push_back(found);
        this->next_.collect(found);
    }

private:
    static T pick(const CollisionPairInfo& info) {
        if constexpr (std::is_same_v<T, Body*>) {
            return info.body;
        } else if constexpr (std::is_same_v<T, Phantom*>) {
            return info.phantom;
        } else {
            return info.unit;
        }
    }
    std::vector<T> passed_;
};

using ExtractBodies = Extract<Body*>;
using ExtractPhantoms = Extract<Phantom*>;
using ExtractUnits = Extract<const Unit*>;

class MassCollector final : public Collector<Body*> {
public:
    void collect(Body* body) override;
    float sum = 0.0f;
};

}  // namespace kvr
