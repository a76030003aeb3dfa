// The World as scripts see it: the library "World", whose member table
// holds the scene's members followed by the world's own (world_script.cpp,
// in the order scripts list them): decals, script data, gravity,
// constraints, surfaces, visual and physics effects, unit spawning and
// deletion, queries and ray casts (world_query.h), slot masks, in-view
// tests and the physics time of the frame.
//
// Effects, decals, constraints and the surfaces are reached through
// WorldScriptHooks: their members read their arguments and hand them to
// the hooks, which the world's registration fills for the visual effects
// (the World's effect manager) and the libraries of the level's parts for
// theirs; an empty hook answers
// what "none" answers (-1 for an effect id, 0 for a viewport effect, the
// empty name for a decal, false for a query, null for a surface). Lookups
// by name answer null or false for names not registered; the typed members
// raise the script runtime's argument errors.
//
// The in-view options are process-wide, since one World lives at a time:
// 1500, 300 and 15000 until a script sets them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "effects/effect.h"
#include "game/world/world_query.h"
#include "physics/slot_mask.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

class World;

namespace kvr {

// A visual effect request of the script members: where and how it starts
// (effects/effect.h; the third vector is the normal, the fourth the
// velocity).
struct EffectRequest {
    script::idstring name;
    EffectSpawnParameters parameters;
    // Handed to the effect as its extra values.
    script::ArgumentList extras;
    // A Timer the effect runs on; void for the effect manager's default.
    script::ScriptValue timer;
    // An ApplicationViewPort, with mode 1 (seen only there) or 2 (seen
    // everywhere but there); void and 0 for every viewport.
    script::ScriptValue viewport;
    std::int32_t viewport_mode = 0;
};

// A decal projection of "project_decal".
struct DecalRequest {
    script::idstring name;
    Vector3 position;
    Vector3 direction;
    Vector3 tangent;
    Vector3 extra;
    SlotMask slots = SlotMask::all();
};

struct WorldScriptHooks {
    // The effect's instance id, -1 when no effect has the name.
    std::function<std::int32_t(const EffectRequest&)> play_effect;
    std::function<void(std::int32_t id)> stop_effect;
    // Physics effects: the whole argument list; an effect by id (number)
    // or by name (string).
    std::function<std::int32_t(const script::ArgumentList&)> play_physic_effect;
    std::function<void(const script::ScriptValue& effect)> stop_physic_effect;
    std::function<bool(const script::ScriptValue& effect)> is_playing_physic_effect;
    // Parameter index from 0.
    std::function<void(const script::ScriptValue& effect, std::int32_t parameter,
                       const script::ScriptValue& value)>
        set_physic_effect_parameter;
    // The decal's id.
    std::function<script::idstring(const DecalRequest&)> project_decal;
    // (decal name, unit or void, position, direction, slots): the effect's
    // name, empty when nothing is hit.
    std::function<script::idstring(script::idstring, const script::ScriptValue&, const Vector3&,
                                   const Vector3&, SlotMask)>
        pick_decal_effect;
    // The level's effect surface or water surface of that name.
    std::function<script::ScriptValue(World& world, script::idstring name)> effect_surface;
    std::function<script::ScriptValue(World& world, script::idstring name)> water_surface;
};

// Gives every unit its ray casts, slot test and queries ("raycast",
// "ballistic_raycast", "in_slot", "find_units", "find_units_quick",
// "find_bodies", "find_bodies_in_sphere"): the world's, with the unit
// itself ignored or left out. Run at the library's registration, before
// the unit types' member tables are made.
void add_unit_query_members();

// The process's hooks.
WorldScriptHooks& world_script_hooks();

InViewOptions& world_in_view_options();

// "project_decal"'s tangent for a decal along `direction` with `up` (the
// zero vector for none): up made perpendicular to the direction when it is
// not parallel to it, else a random spin about the direction (then
// `direction` becomes the normalised one). `spin` is 0 to 32767.
Vector3 decal_tangent(Vector3& direction, const Vector3& up, std::int32_t spin);

}  // namespace kvr
