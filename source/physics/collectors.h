// The query pipeline's stages and the physics stages of it: a query hands
// its results one by one to a chain of stages on its stack, each passing on
// what it keeps.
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

namespace kvr {

class Body;
class Phantom;
class Unit;

template <class T>
class Collector {
public:
    virtual ~Collector() = default;
    // The end of the stream.
    virtual void finish(bool /*flag*/) {}
    virtual void collect(T item) = 0;
};

template <class T>
class Generator {};

template <class A, class B>
class Filter : public Collector<A>, public Generator<B> {
public:
    explicit Filter(Collector<B>& next) : next_(next) {}
    void finish(bool flag) override { next_.finish(flag); }

protected:
    Collector<B>& next_;
};

// Appends every item to a vector.
template <class T>
class VectorCollector final : public Collector<T> {
public:
    explicit VectorCollector(std::vector<T>& out) : out_(out) {}
    void collect(T item) override { out_.push_back(item); }

private:
    std::vector<T>& out_;
};

using UnitSlotLookup = std::int32_t (*)(const Unit* unit);
void set_unit_slot_lookup(UnitSlotLookup lookup);
// -1 without a lookup.
std::int32_t unit_slot(const Unit* unit);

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
