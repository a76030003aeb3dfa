// Ray casts: which object a line, a swept sphere or a thrown projectile
// meets first in the current level's kit world.
//
// Callers fill a RaycastParameters on their stack (engine units), call
// cast() and read the RaycastHit. Objects are filtered by their ray mode
// (block, pass, ignore), their ray types (include and exclude masks, bits
// numbered by the body-template database), an ignored or target body or
// unit, and the slot of their unit. A "pass" object never stops a line
// cast; with a pass receiver set, the pass-through objects before the
// blocking hit are handed to it, nearest first (segment by segment for a
// trajectory), once the whole cast has ended. A sphere cast (non-zero
// radius) stops only at "block" objects and reports no pass-through hits.
//
// The Raycaster binds the newest physics world (the world binds itself when
// made and unbinds when it goes); without one every cast misses.
//
// Scripts cast through script_raycast: their argument list is read into
// the parameters (read_script_arguments; a list that cannot be read makes
// them invalid, so the cast misses) and a hit comes back as a new result
// table, a copy of the Raycaster's template that the script owns, with the
// values "body", "unit", "distance", "position", "ray" and "normal"; a miss
// as null (void). A script function given as "passed" is called with such
// a table for each pass-through hit; every table is made before the first
// call, so a function that deletes what the ray met (a unit, its bodies)
// leaves the tables seeing destroyed objects. With the debug settings'
// "show_raycast" on, script casts draw into debug line set 0; with
// "show_ballistics" on, trajectories draw into the persistent set 2, which
// is cleared at the first trajectory cast after the setting goes off.
//
// Main thread only: casts share the Raycaster and must not overlap, though
// a pass receiver may cast again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/body_template.h"
#include "physics/collision_filter.h"
#include "physics/slot_mask.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr {

namespace rigid_body {
class World;
}  // namespace rigid_body

class Body;
class Phantom;
class Physic;
class PhysicsWorld;
class StatsBlock;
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
    // A script function to call with each pass-through hit (through
    // ScriptPassReceiver when `passed` is null); void for none.
    void set_passed(const script::ScriptValue& function) { passed_function = function; }

    // Fills the record from a script argument list: name/value pairs when
    // the first argument is a string, else positional (from, to, passed;
    // with `ballistic` start, velocity, range, gravity, wind speed, drag,
    // passed), then an optional ray-type text and the slot values. Values
    // of the wrong kind throw script::TSError ("Unexpected type in variant
    // call.", or the conversion's own); a list that cannot be read sets
    // `invalid`, and `invalid_reason` says why.
    void read_script_arguments(const script::ArgumentList& arguments, bool ballistic);
    // Casts; a hit gives a new result table that the script owns, a miss
    // null.
    StatsBlock* cast_to_script() const;

    bool accepts(const CollisionPairInfo& info) const;
    // Casts, then hands the pass-through hits to the receiver or function.
    // The hit's pointers are stale if the receiver deleted what they name.
    RaycastHit& cast(RaycastHit& result) const;
    // Casts without handing anything over: with a receiver or function set,
    // the pass-through hits are appended to passes.
    RaycastHit& cast(RaycastHit& result, std::vector<RaycastHit>& passes) const;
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
    script::ScriptValue passed_function;
    Vector3 gravity{0.0f, 0.0f, -982.0f};
    Vector3 wind_speed;
    float drag = 1.0f;
    Vector3 from;
    Vector3 to;
    Vector3 velocity;
    float range = 0.0f;
    std::int32_t mode = straight;
    bool invalid = false;
    std::string invalid_reason;

private:
    bool wants_passes() const { return passed != nullptr || passed_function.to_bool(); }
    // passes: where pass-through hits go; null when nobody wants them.
    RaycastHit cast_straight(const Vector3& start, const Vector3& end, std::vector<RaycastHit>* passes) const;
    RaycastHit cast_ballistic(std::vector<RaycastHit>* passes) const;
};

// Hands each pass-through hit to a script function as a result table.
class ScriptPassReceiver final : public PassHitReceiver {
public:
    explicit ScriptPassReceiver(const script::ScriptValue& function) : function_(function) {}
    void pass_hit(const RaycastHit& hit) override;

private:
    script::ScriptValue function_;
};

// The script methods "raycast" and "ballistic_raycast" (of the world, and
// of a unit, which is then never struck): the table of the hit or null.
StatsBlock* script_raycast(const script::ArgumentList& arguments, bool ballistic,
                           const Unit* caller = nullptr);

namespace raycast_detail {
// Whether the debug settings hold a true boolean of that name; looked up
// at each call, since an application (and so its settings block) may be
// made again within one process.
bool debug_switch(script::idstring name);
}  // namespace raycast_detail

class Raycaster {
public:
    static Raycaster& instance();
    // Null unbinds; every cast then misses.
    void set_world(PhysicsWorld* world);
    PhysicsWorld* world() const { return world_; }
    rigid_body::World* kit_world() const { return kit_world_; }
    // A new, script-owned copy of the result template.
    StatsBlock* make_result() const;

private:
    Raycaster();
    // Never deleted: tables made from it may outlive any owner.
    StatsBlock* result_template_ = nullptr;
    PhysicsWorld* world_ = nullptr;
    rigid_body::World* kit_world_ = nullptr;
};

}  // namespace kvr
