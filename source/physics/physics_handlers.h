// What physics gets from the libraries above it: the script face of units,
// the application's debug settings, and where the reactions of bodies go
// (effects, and the units' scripts). Those libraries fill the table when
// they register (script/registry.h); physics reads the process's,
// physics_handlers(), and never names them.
//
// An empty entry means none: no unit has a script value (units read as
// void and only void converts to "no unit"), no debug settings (nothing is
// drawn), no effect is known or started, and no unit hears of its bodies.
// The table is a value, so a test can keep a copy and put it back. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/objects/collector.h"
#include "utility/text/idstring.h"

namespace kvr {

class Body;
class Physic;
class StatsBlock;
class Unit;

// A body's collision as its unit hears of it (other unit and other body
// may be null; speed in engine units per second).
struct BodyCollisionEvent {
    script::idstring tag;
    Body* body = nullptr;
    const Unit* other_unit = nullptr;
    Body* other_body = nullptr;
    Vector3 position;
    Vector3 normal;
    float speed = 0.0f;
};

// A body entering or leaving water, as its unit hears of it.
struct WaterCollisionEvent {
    script::idstring tag;
    Body* body = nullptr;
    script::idstring surface;
    bool entering = false;
    Vector3 contact_point;
    Vector3 water_vector;
    Vector3 velocity;
};

struct PhysicsHandlers {
    // The script value of a unit; void for null.
    std::function<script::ScriptValue(const Unit*)> unit_value;
    // The unit a script value refers to: null for void; any other value
    // throws script::TSError "Value is not of type <Unit> it is of type "
    // and its type name.
    std::function<const Unit*(const script::ScriptValue&)> to_unit;

    // The application's debug settings (the "global" stats block); null
    // while there is none.
    std::function<const StatsBlock*()> debug_settings;

    // The index of the effect of that name, -1 when unknown.
    std::function<std::int32_t(script::idstring)> find_effect;
    // Starts the effect of that index at a position with a normal.
    std::function<void(std::int32_t, const Vector3&, const Vector3&)> spawn_effect;

    // The unit's scripts are told later in the frame, in the order of the
    // events (the units queue the calls).
    std::function<void(const Unit*, const BodyCollisionEvent&)> body_collision;
    std::function<void(const Unit*, const WaterCollisionEvent&)> water_collision;
    std::function<void(const Unit*, script::idstring tag, Body*, bool activated)> body_activation;
    // The unit's scene model is marked active (a body of it woke up or
    // turned dynamic) or recomputes its activity (a body fell asleep,
    // entered or left the world).
    std::function<void(const Unit*, bool activated)> scene_model_activity;
    // A body of the unit's scene model entered or left the world: the model
    // orders its animation pass anew.
    std::function<void(const Unit*)> scene_model_physics_changed;
    // The bodies of the unit joined to the body, directly or through other
    // bodies, by enabled constraints; the body itself never.
    std::function<void(const Unit*, const Physic& body, Collector<Body*>& collector)> constrained_bodies;
};

// The table of the process's registry.
PhysicsHandlers& physics_handlers();

// A unit through the table, as above.
script::ScriptValue unit_script_value(const Unit* unit);
const Unit* script_value_unit(const script::ScriptValue& value);

// What a script vector collector appends for a unit.
inline script::ScriptValue script_value_of(const Unit* unit) { return unit_script_value(unit); }

}  // namespace kvr
