// What the effects need of the libraries above them: units and the effect
// physics. Those libraries fill the table when they register
// (script/registry.h); the effects read the process's, effect_handlers(),
// and never name them.
//
// An empty entry means none: the effect physics has no hardware and cannot
// run (fluids make empty effects, selector rules that ask for it fail,
// novodex updaters are not chosen), no unit is spawned, and a unit's
// position is (0, 0, 0). The table is a value, so a test can keep a copy
// and put it back. Main thread only.
#pragma once

#include <functional>

#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class Unit;

struct EffectHandlers {
    // The effect physics' hardware is active.
    std::function<bool()> physics_hardware_active;
    // The effect physics can run at all.
    std::function<bool()> physics_enabled;
    // Spawns a unit of the type through the world; void when none was made.
    std::function<script::ScriptValue(script::idstring type, const Vector3& position, const GQuat& rotation)>
        spawn_unit;
    // The unit's position.
    std::function<Vector3(const Unit&)> unit_position;
    // The type of the live unit the value refers to; the empty name for
    // anything else.
    std::function<script::idstring(const script::ScriptValue& unit)> unit_type;
    // Moves the live unit and, unless the rotation is null, turns it.
    std::function<void(const script::ScriptValue& unit, const Vector3& position, const GQuat* rotation)>
        place_unit;
    std::function<void(const script::ScriptValue& unit, bool active)> set_unit_active;
    // A unit of the type at the origin that takes no part in the game: not
    // active, never drawn; the level's unload deletes it with the others.
    // Void when none was made.
    std::function<script::ScriptValue(script::idstring type)> spawn_hidden_unit;
    // Deletes the live unit through the world.
    std::function<void(const script::ScriptValue& unit)> delete_unit;
    // The object of that name in the unit's scene model, as a value; void
    // when there is none.
    std::function<script::ScriptValue(const script::ScriptValue& unit, script::idstring name)> unit_object;
};

// The table of the process's registry.
EffectHandlers& effect_handlers();

bool effect_physics_hardware_active();
bool effect_physics_enabled();

}  // namespace kvr
