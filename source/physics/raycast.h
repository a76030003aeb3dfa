// Ray casts: which object a line, a swept sphere or a thrown projectile
// meets first in the current level's kit world.
//
// Callers fill a RaycastParameters on their stack (engine units), call
// cast() and read the RaycastHit. Objects are filtered by their ray mode
// (block, pass, ignore), their ray types (include and exclude masks, bits
// numbered by the body-template database), an ignored or target body or
// unit, and the slot of their unit. A "pass" object never stops a line
// cast; with a pass receiver set, the pass-through objects before the
// blocking hit are handed to it, nearest first, after the kit cast ends.
// A sphere cast (non-zero radius) stops only at "block" objects and reports
// no pass-through hits.
//
// The Raycaster binds the newest physics world (the world binds itself when
// made and unbinds when it goes); without one every cast misses.
//
// Main thread only: casts share the Raycaster and must not overlap, though
// a pass receiver may cast again.
#pragma once

#include <cstdint>
#include <string>

#include "physics/body_template.h"
#include "physics/collision_filter.h"
#include "physics/slot_mask.h"
#include "utility/math/math_types.h"

namespace kvr {

namespace rigid_body {
class World;
}  // namespace rigid_body

class Body;
class Phantom;
class Physic;
class PhysicsWorld;
class Unit;

struct RaycastHit {
    bool hit = false;
    Physic* physic = nullptr;
    Body* body = nullptr;
    Phantom* phantom = nullptr;
    const Unit* unit = nullptr;
    float fraction = 0.0f;
    float distance = 0.0f;
    // The (last) straight segment cast.
    Vector3 from;
    Vector3 to;
    Vector3 position;
    Vector3 normal;
};

// Receives the pass-through hits of a line cast, nearest first.
class PassHitReceiver {
public:
    virtual ~PassHitReceiver() = default;
    virtual void pass_hit(const RaycastHit& hit) = 0;
};

class RaycastParameters {
public:
    enum Mode : std::int32_t { straight = 0, trajectory = 1 };

    void set_ray(const Vector3& start, const Vector3& end);
    void set_trajectory(const Vector3& start, const Vector3& initial_velocity, float path_range);
    // "all" includes every ray type; otherwise blank-separated names, a
    // leading "-" excluding and a leading "+" (or none) including.
    void set_ray_type(const std::string& text);

    bool accepts(const CollisionPairInfo& info) const;
    RaycastHit& cast(RaycastHit& result) const;
    RaycastHit cast() const {
        RaycastHit result;
        return cast(result);
    }

    SlotMask slot_mask = SlotMask::all();
    std::uint32_t include_mask = 1;
    std::uint32_t exclude_mask = 0;
    const Body* ignore_body = nullptr;
    const Body* target_body = nullptr;
    const Unit* ignore_unit = nullptr;
    const Unit* target_unit = nullptr;
    // 0 casts a line; above 0 sweeps a sphere (a negative radius is taken
    // as 0).
    float sphere_cast_radius = 0.0f;
    PassHitReceiver* passed = nullptr;
    Vector3 gravity{0.0f, 0.0f, -982.0f};
    Vector3 wind_speed;
    float drag = 1.0f;
    Vector3 from;
    Vector3 to;
    Vector3 velocity;
    float range = 0.0f;
    std::int32_t mode = straight;
    bool invalid = false;

private:
    RaycastHit cast_straight(const Vector3& start, const Vector3& end) const;
    RaycastHit cast_ballistic() const;
};

class Raycaster {
public:
    static Raycaster& instance();
    // Null unbinds; every cast then misses.
    void set_world(PhysicsWorld* world);
    PhysicsWorld* world() const { return world_; }
    rigid_body::World* kit_world() const { return kit_world_; }

private:
    Raycaster() = default;
    PhysicsWorld* world_ = nullptr;
    rigid_body::World* kit_world_ = nullptr;
};

}  // namespace kvr
