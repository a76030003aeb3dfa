#include "physics/body_query.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "physics/physic.h"
#include "physics/physics_units.h"
#include "physics/physics_world.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr {

namespace {

// Broadphase results, reused by every query so that a search allocates
// nothing once warm.
std::vector<rigid_body::WorldObject*>& body_candidates() {
    static std::vector<rigid_body::WorldObject*> found;
    return found;
}

std::vector<rigid_body::WorldObject*>& phantom_candidates() {
    static std::vector<rigid_body::WorldObject*> found;
    return found;
}

rigid_body::World* current_kit_world() {
    PhysicsWorld* world = PhysicsWorld::current();
    return world != nullptr ? world->kit_world() : nullptr;
}

Vector3 minimum_of(const Vector3& a, const Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

Vector3 maximum_of(const Vector3& a, const Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

bool volume_contains(const BoundingVolume& volume, const Vector3& p) {
    if ((volume.flags & BoundingVolume::box_valid) != 0)
        return p.x >= volume.min.x && p.x <= volume.max.x && p.y >= volume.min.y && p.y <= volume.max.y &&
               p.z >= volume.min.z && p.z <= volume.max.z;
    if ((volume.flags & BoundingVolume::sphere_valid) != 0)
        return p.length_squared() <= volume.radius * volume.radius;
    return false;
}

// Eight points on the circle around `centre` across the axis, 45 degrees
// apart.
void circle_points(const Vector3& centre, const Vector3& axis, float radius,
                   std::vector<rigid_body::Vector4>& out) {
    static constexpr float c[8] = {1.0f, 0.7071f, 0.0f, -0.7071f, -1.0f, -0.7071f, 0.0f, 0.7071f};
    static constexpr float s[8] = {0.0f, 0.7071f, 1.0f, 0.7071f, 0.0f, -0.7071f, -1.0f, -0.7071f};
    Vector3 h = axis;
    if (std::fabs(axis.x) < 0.01f)
        h.x = 1.0f;
    else if (std::fabs(axis.y) < 0.01f)
        h.y = 1.0f;
    else
        h.x = 0.0f;
    const Vector3 u = (h - Vector3::dot(h, axis) * axis).normalized();
    const Vector3 v = Vector3::cross(axis, u);
    for (int j = 0; j < 8; ++j) out.push_back(to_havok(centre + radius * (c[j] * v + s[j] * u)));
}

Vector3 body_position(Body* body) { return body->position(); }

// By the slot the body keeps of its unit: a world-wide search would read
// thousands of units for it.
bool in_mask(const SlotMask& mask, const Body& body) {
    const std::int32_t slot = body.unit_slot();
    return slot >= 0 && mask.test(slot);
}

}  // namespace

// Body rules of the query, then the next stage.
class BodyRuleFilter final : public Filter<Body*, Body*> {
public:
    BodyRuleFilter(Collector<Body*>& next, BodyQuery& query) : Filter(next), query_(query) {}
    void collect(Body* body) override {
        if (query_.accepts_body(*body)) next_.collect(body);
    }

private:
    BodyQuery& query_;
};

// The unit of each accepted body, once; remembers where the first body of
// each unit stood.
class UnitsFromBodies final : public Filter<Body*, const Unit*> {
public:
    UnitsFromBodies(Collector<const Unit*>& next, BodyQuery& query) : Filter(next), query_(query) {}
    void collect(Body* body) override {
        const Unit* unit = body->unit();
        if (unit == nullptr || !query_.accepts_unit_of(*body)) return;
        if (passed_.contains(unit)) return;
        // A landscape body's position is its north-west corner: it is taken
        // wherever the search meets it.
        const bool landscape = body->landscape() != nullptr && body->in_world();
        // A unit touches the sphere when it reaches it, not only its body's
        // place: a decal at a truck's end goes on the truck.
        const bool touching = query_.shape == BodyQuery::touching_sphere && !query_.intersect;
        if (touching && !landscape &&
            !(body->in_world() && query_.contains_point(body->position(), unit_radius(unit))))
            return;
        if (!touching && !landscape && !query_.accepts_body(*body)) return;
        passed_.emplace(unit, body->position());
        next_.collect(unit);
    }
    Vector3 position_of(const Unit* unit) const {
        const auto found = passed_.find(unit);
        return found != passed_.end() ? found->second : Vector3{};
    }

private:
    BodyQuery& query_;
    // Looked up once per body: a world-wide query meets thousands.
    std::unordered_map<const Unit*, Vector3> passed_;
};

// Each accepted body to one stage and, once for each unit, its unit to
// another: collect_bodies and collect_units in one walk.
class BodiesAndUnits final : public Collector<Body*> {
public:
    BodiesAndUnits(Collector<Body*>& bodies, Collector<const Unit*>& units, BodyQuery& query)
        : bodies_(bodies), units_(units), query_(query) {}
    void collect(Body* body) override {
        // An accepted body has a unit that the query accepts, or is a level
        // body (with level_bodies), which has none.
        if (!query_.accepts_body(*body)) return;
        bodies_.collect(body);
        const Unit* unit = body->unit();
        if (unit == nullptr || !passed_.insert(unit)) return;
        units_.collect(unit);
    }
    void finish(bool flag) override {
        bodies_.finish(flag);
        units_.finish(flag);
    }

private:
    // The units met so far, open-addressed: a world-wide query meets thousands
    // of bodies, and a node-based set would allocate for each.
    class UnitsMet {
    public:
        UnitsMet() = default;
        UnitsMet(const UnitsMet&) = delete;
        UnitsMet& operator=(const UnitsMet&) = delete;
        // The next query on this thread starts at this one's size: effects
        // repeat the same world-wide query every step.
        ~UnitsMet() { size_hint() = slots_.size(); }

        // False when the unit was met before.
        bool insert(const Unit* unit) {
            if ((count_ + 1) * 2 > slots_.size()) grow();
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t i = hash(unit) & mask;; i = (i + 1) & mask) {
                if (slots_[i] == unit) return false;
                if (slots_[i] == nullptr) {
                    slots_[i] = unit;
                    ++count_;
                    return true;
                }
            }
        }

    private:
        static std::size_t hash(const Unit* unit) {
            return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(unit) * 0x9E3779B97F4A7C15ull >> 20);
        }
        static std::size_t& size_hint() {
            thread_local std::size_t size = 0;
            return size;
        }
        void grow() {
            const std::size_t first = slots_.empty() ? size_hint() : 0;
            std::vector<const Unit*> old(std::max({std::size_t{64}, slots_.size() * 2, first}), nullptr);
            old.swap(slots_);
            count_ = 0;
            for (const Unit* unit : old) {
                if (unit != nullptr) insert(unit);
            }
        }

        std::vector<const Unit*> slots_;
        std::size_t count_ = 0;
    };

    Collector<Body*>& bodies_;
    Collector<const Unit*>& units_;
    BodyQuery& query_;
    UnitsMet passed_;
};

BodyQuery::~BodyQuery() { rigid_body::release(kit_shape_); }

void BodyQuery::set_sphere(const Vector3& c, float r) {
    shape = sphere;
    centre = c;
    radius = r;
    radius_squared = r * r;
}

namespace {

// Cones, cylinders and capsules: a segment from the centre to the second
// point with a radius, its axis and squared sizes derived once.
void set_segment(BodyQuery& query, BodyQuery::Shape shape, const Vector3& first, const Vector3& second, float r) {
    query.shape = shape;
    query.centre = first;
    query.second_point = second;
    query.radius = r;
    const Vector3 along = second - first;
    query.length_squared = along.length_squared();
    const float length = std::sqrt(query.length_squared);
    query.axis = length < 0.0001f ? Vector3{} : along * (1.0f / length);
    query.radius_squared = r * r;
}

}  // namespace

void BodyQuery::set_cone(const Vector3& apex, const Vector3& base_centre, float base_radius) {
    set_segment(*this, cone, apex, base_centre, base_radius);
}

void BodyQuery::set_cylinder(const Vector3& first, const Vector3& second, float r) {
    set_segment(*this, cylinder, first, second, r);
}

void BodyQuery::set_capsule(const Vector3& first, const Vector3& second, float r) {
    set_segment(*this, capsule, first, second, r);
}

void BodyQuery::set_box(const Vector3& maximum, const Vector3& minimum) {
    shape = aabb;
    box_maximum = maximum;
    box_minimum = minimum;
}

void BodyQuery::set_sphere_bounds(const Vector3& c, float r) {
    shape = sphere_bounds;
    centre = c;
    radius = r;
    radius_squared = r * r;
}

void BodyQuery::set_object(const Object3D& object) {
    set_volume(object.bounding_volume(), object.world_transform());
}

void BodyQuery::set_volume(const BoundingVolume& bounds, const Matrix4& world) {
    shape = bounding_volume;
    volume = bounds;
    world_matrix = world;
    inverse_world_matrix = world_matrix;
    inverse_world_matrix.invert();
}

bool BodyQuery::contains_point(const Vector3& p, float extra_radius) const {
    switch (shape) {
        case sphere:
            return (p - centre).length_squared() <= radius_squared;
        case cone:
        case cylinder: {
            const Vector3 from_apex = p - centre;
            const float d = Vector3::dot(from_apex, axis);
            if (!(d > 0.0f) || !(d * d < length_squared)) return false;
            const float across = (from_apex - d * axis).length_squared();
            if (shape == cylinder) return across < radius_squared;
            return radius_squared / length_squared > across / (d * d);
        }
        case aabb:
            return p.x >= box_minimum.x && p.x <= box_maximum.x && p.y >= box_minimum.y &&
                   p.y <= box_maximum.y && p.z >= box_minimum.z && p.z <= box_maximum.z;
        case bounding_volume:
            return volume_contains(volume, Vector3::transform(p, inverse_world_matrix));
        case touching_sphere:
            return (p - centre).length() <= radius + extra_radius;
        case capsule: {
            const float d0 = (p - centre).length_squared();
            const float d1 = (p - second_point).length_squared();
            if (d0 >= length_squared) return d1 <= radius_squared;
            if (d1 >= length_squared) return d0 <= radius_squared;
            const Vector3 from_first = p - centre;
            const float along = Vector3::dot(from_first, axis);
            return (from_first - along * axis).length_squared() <= radius_squared;
        }
        case sphere_bounds:
        case all:
            return true;
        default:
            return false;
    }
}

void BodyQuery::build_kit_shape() {
    kit_transform_ = rigid_body::Transform{};
    std::vector<rigid_body::Vector4> points;
    switch (shape) {
        case sphere:
        case touching_sphere:
            kit_shape_ = rigid_body::SphereShape::create(radius * physics_scale);
            kit_transform_.translation = to_havok(centre);
            break;
        case cone:
            points.push_back(to_havok(centre));
            circle_points(second_point, axis, radius, points);
            kit_shape_ = rigid_body::ConvexVerticesShape::create(points.data(), 9);
            break;
        case cylinder:
            circle_points(centre, axis, radius, points);
            circle_points(second_point, axis, radius, points);
            kit_shape_ = rigid_body::ConvexVerticesShape::create(points.data(), 16);
            break;
        case capsule:
            kit_shape_ = rigid_body::CapsuleShape::create(to_havok(centre), to_havok(second_point),
                                                          radius * physics_scale);
            break;
        case bounding_volume:
            for (int k = 0; k < 8; ++k)
                points.push_back(to_havok(Vector3::transform(volume.corner(k), world_matrix)));
            kit_shape_ = rigid_body::ConvexVerticesShape::create(points.data(), 8);
            break;
        default:
            kit_state_ = KitState::no_test;
            return;
    }
    kit_state_ = kit_shape_ != nullptr ? KitState::built : KitState::failed;
}

bool BodyQuery::penetrates(const Body& body) {
    if (kit_state_ == KitState::unbuilt) build_kit_shape();
    if (kit_state_ == KitState::no_test) return true;
    if (kit_state_ == KitState::failed || body.rigid_body() == nullptr) return false;
    const rigid_body::World* world = body.rigid_body()->world();
    return world != nullptr && world->penetrates(*body.rigid_body(), *kit_shape_, kit_transform_);
}

bool BodyQuery::accepts_unit_of(const Body& body) const {
    return body.unit() != ignored_unit && in_mask(slot_mask, body);
}

bool BodyQuery::accepts_body(Body& body) {
    if (!body.in_world()) return false;
    if (body.unit() == nullptr ? !level_bodies : !accepts_unit_of(body)) return false;
    return intersect ? penetrates(body) : contains_point(body.position(), 0.0f);
}

void BodyQuery::search_world(Collector<Body*>& next) {
    rigid_body::World* world = current_kit_world();
    if (world == nullptr || shape == none) return;
    auto pass = [&next](const rigid_body::WorldObject& object) {
        auto* body = reinterpret_cast<Body*>(object.property(property_body));
        if (body != nullptr) next.collect(body);
    };
    if (shape == all) {
        for (const rigid_body::RigidBody* object : world->bodies()) pass(*object);
        return;
    }
    Vector3 low;
    Vector3 high;
    const Vector3 reach{radius, radius, radius};
    switch (shape) {
        case sphere:
        case touching_sphere:
        case sphere_bounds:
            low = centre - reach;
            high = centre + reach;
            break;
        case cone:
            low = minimum_of(centre, second_point - reach);
            high = maximum_of(centre, second_point + reach);
            break;
        case aabb:
            low = box_minimum;
            high = box_maximum;
            break;
        case capsule:
        case cylinder:
            low = minimum_of(centre - reach, second_point - reach);
            high = maximum_of(centre + reach, second_point + reach);
            break;
        case bounding_volume:
            if ((volume.flags & BoundingVolume::box_valid) != 0) {
                low = high = Vector3::transform(volume.corner(0), world_matrix);
                for (int k = 1; k < 8; ++k) {
                    const Vector3 corner = Vector3::transform(volume.corner(k), world_matrix);
                    low = minimum_of(low, corner);
                    high = maximum_of(high, corner);
                }
            } else if ((volume.flags & BoundingVolume::sphere_valid) != 0) {
                const Vector3 middle{world_matrix.m[3][0], world_matrix.m[3][1], world_matrix.m[3][2]};
                const Vector3 around{volume.radius, volume.radius, volume.radius};
                low = middle - around;
                high = middle + around;
            } else {
                return;
            }
            break;
        default:
            return;
    }
    std::vector<rigid_body::WorldObject*>& found = body_candidates();
    world->query_box(to_havok(low), to_havok(high), found);
    // A world-wide search waits mostly on memory: each candidate's kit
    // object is asked for a stretch ahead, the line naming its Bullet body
    // nearer, then its body and its placement (each once what names it has
    // come).
    constexpr std::size_t object_ahead = 8;
    constexpr std::size_t native_ahead = 6;
    constexpr std::size_t body_ahead = 4;
    const auto kit_body = [](const rigid_body::WorldObject& object) {
        return object.is_phantom() ? nullptr : static_cast<const rigid_body::RigidBody*>(&object);
    };
    const std::size_t count = found.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + object_ahead < count) __builtin_prefetch(found[i + object_ahead]);
        if (i + native_ahead < count) {
            if (const rigid_body::RigidBody* ahead = kit_body(*found[i + native_ahead])) ahead->prefetch_native();
        }
        if (i + body_ahead < count) {
            const rigid_body::WorldObject& ahead = *found[i + body_ahead];
            if (const auto* body = reinterpret_cast<const Body*>(ahead.property(property_body))) {
                body->prefetch_search_state();
                if (const rigid_body::RigidBody* native = kit_body(ahead)) native->prefetch_transform();
            }
        }
        pass(*found[i]);
    }
}

void BodyQuery::collect_bodies(Collector<Body*>& collector) {
    BodyRuleFilter rules(collector, *this);
    search_world(rules);
    rules.finish(false);
}

void BodyQuery::collect_units(Collector<const Unit*>& collector) {
    UnitsFromBodies units(collector, *this);
    search_world(units);
    units.finish(false);
}

void BodyQuery::collect_bodies_and_units(Collector<Body*>& bodies, Collector<const Unit*>& units) {
    BodiesAndUnits both(bodies, units, *this);
    search_world(both);
    both.finish(false);
}

void BodyQuery::collect_sorted_bodies(Collector<Body*>& collector) {
    SortCollector<Body*> sort(collector, centre, &body_position);
    collect_bodies(sort);
}

void BodyQuery::collect_sorted_units(Collector<const Unit*>& collector) {
    std::vector<const Unit*> found;
    VectorCollector<const Unit*> keep(found);
    UnitsFromBodies units(keep, *this);
    search_world(units);
    std::vector<std::pair<float, const Unit*>> keyed;
    for (const Unit* unit : found)
        keyed.emplace_back((units.position_of(unit) - centre).length_squared(), unit);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : keyed) collector.collect(entry.second);
    collector.finish(false);
}

void collect_phantoms_at(const Vector3& point, Collector<Phantom*>& collector, const Unit* dropped_unit) {
    rigid_body::World* world = current_kit_world();
    if (world != nullptr) {
        std::vector<rigid_body::WorldObject*>& found = phantom_candidates();
        const rigid_body::Vector4 p = to_havok(point);
        world->query_box(p, p, found);
        for (const rigid_body::WorldObject* object : found) {
            auto* phantom = reinterpret_cast<Phantom*>(object->property(property_phantom));
            if (phantom == nullptr || !object->is_phantom()) continue;
            if (dropped_unit != nullptr && phantom->unit() == dropped_unit) continue;
            collector.collect(phantom);
        }
    }
    collector.finish(false);
}

}  // namespace kvr
