// Body queries: which bodies, units or phantoms lie in a shape of the
// current physics world.
//
// A caller fills a BodyQuery on its stack (engine units) and runs it into
// its own collector chain (collectors.h). Candidates come from the kit's
// broadphase boxes around the shape (every body for `all`); a candidate
// passes by the position of its body, or with `intersect` by an exact test
// of its shape against the query's, built once per query. Only bodies that
// are in a world and belong to a unit are found, and only units whose slot
// is in the mask; with `level_bodies` the level's own bodies (of no unit)
// are found too, whatever the mask.
//
// Units are reached through their bodies (Physic::unit, and the slot each
// body keeps of its unit: Physic::unit_slot) until the unit manager exists;
// a unit found so stands, for sorting, where the body that found it stands.
//
// Main thread only; the broadphase result arrays are shared, so queries must
// not overlap (a collector must not start another query).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "physics/collectors.h"
#include "physics/slot_mask.h"
#include "scene/object_3d.h"
#include "utility/math/math_types.h"

namespace kvr {

namespace rigid_body {
class Shape;
class World;
}  // namespace rigid_body

class Body;
class Phantom;
class Unit;

class BodyQuery {
public:
    enum Shape : std::int32_t {
        none = 0,
        sphere = 1,
        cone = 2,
        aabb = 3,
        bounding_volume = 4,
        touching_sphere = 5,
        capsule = 6,
        cylinder = 7,
        sphere_bounds = 8,
        all = 9,
    };

    BodyQuery() = default;
    ~BodyQuery();
    BodyQuery(const BodyQuery&) = delete;
    BodyQuery& operator=(const BodyQuery&) = delete;

    // Each setter sets the shape and derives radius squared, axis and
    // length squared at once.
    void set_sphere(const Vector3& centre, float radius);
    void set_cone(const Vector3& apex, const Vector3& base_centre, float base_radius);
    void set_cylinder(const Vector3& first, const Vector3& second, float radius);
    void set_capsule(const Vector3& first, const Vector3& second, float radius);
    // Maximum first; the corners are kept as given (a minimum above the
    // maximum contains nothing).
    void set_box(const Vector3& maximum, const Vector3& minimum);
    // Every body whose broadphase box meets the box around the sphere.
    void set_sphere_bounds(const Vector3& centre, float radius);
    // The object's bounding volume where the object stands now.
    void set_object(const Object3D& object);
    // A bounding volume placed by a world matrix (a unit's model's volume
    // where its root stands).
    void set_volume(const BoundingVolume& bounds, const Matrix4& world);

    bool contains_point(const Vector3& p, float extra_radius) const;
    // The exact test of the body's shape against the query's; shapes
    // without one (aabb, sphere_bounds, all) pass every body.
    bool penetrates(const Body& body);

    // Every body that satisfies the query, then finish.
    void collect_bodies(Collector<Body*>& collector);
    // Every unit with a body that satisfies the query, each once, then
    // finish. A landscape body, whose position is a corner of its ground,
    // satisfies every query whose search box meets it.
    void collect_units(Collector<const Unit*>& collector);
    // Both of the above from one search of the world.
    void collect_bodies_and_units(Collector<Body*>& bodies, Collector<const Unit*>& units);
    // The same, nearest the centre first.
    void collect_sorted_bodies(Collector<Body*>& collector);
    void collect_sorted_units(Collector<const Unit*>& collector);

    SlotMask slot_mask = SlotMask::all();
    const Unit* ignored_unit = nullptr;
    std::int32_t shape = none;
    Vector3 centre;
    float radius = 0.0f;
    Vector3 second_point;
    Vector3 box_maximum{-1.0f, -1.0f, -1.0f};
    Vector3 box_minimum{1.0f, 1.0f, 1.0f};
    BoundingVolume volume;
    float radius_squared = 0.0f;
    Vector3 axis;
    float length_squared = 0.0f;
    Matrix4 world_matrix;
    Matrix4 inverse_world_matrix;
    bool intersect = false;
    bool disabled = false;
    // The level's bodies pass the unit rules: the effect physics copies the
    // ground and walls its particles meet, scripts find units' bodies only.
    bool level_bodies = false;

private:
    enum class KitState { unbuilt, built, no_test, failed };

    // The body rules: in a world, of a unit in the mask, not ignored, and
    // inside the shape.
    bool accepts_body(Body& body);
    // The body's unit is not ignored and its slot is in the mask.
    bool accepts_unit_of(const Body& body) const;
    void build_kit_shape();
    // Feeds the candidates of the current world; false when nothing is
    // searched.
    void search_world(Collector<Body*>& next);

    rigid_body::Shape* kit_shape_ = nullptr;
    rigid_body::Transform kit_transform_;
    KitState kit_state_ = KitState::unbuilt;

    friend class BodyRuleFilter;
    friend class UnitsFromBodies;
    friend class BodiesAndUnits;
};

// Every phantom of the current world whose broadphase box contains the
// point, in the broadphase's order, except those of the dropped unit;
// then finish.
void collect_phantoms_at(const Vector3& point, Collector<Phantom*>& collector,
                         const Unit* dropped_unit = nullptr);

// Hands items on nearest the reference point first once the stream ends.
// Items with equal distances come in no fixed order.
template <class T>
class SortCollector final : public Filter<T, T> {
public:
    using Position = Vector3 (*)(T item);
    SortCollector(Collector<T>& next, const Vector3& reference, Position position)
        : Filter<T, T>(next), reference_(reference), position_(position) {}
    void collect(T item) override {
        items_.push_back({(position_(item) - reference_).length_squared(), item});
    }
    void finish(bool flag) override {
        std::sort(items_.begin(), items_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        for (const Entry& entry : items_) this->next_.collect(entry.item);
        items_.clear();
        this->next_.finish(flag);
    }

private:
    struct Entry {
        float key;
        T item;
    };
    const Vector3& reference_;
    Position position_;
    std::vector<Entry> items_;
};

}  // namespace kvr
