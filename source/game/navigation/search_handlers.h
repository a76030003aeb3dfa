// What the search library gets from the libraries above it: the position
// of a unit given as a script value (units fill it when they register). An
// empty entry means none: units lie at (0, 0, 0). Main thread only.
#pragma once

#include <functional>

#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr {

struct SearchHandlers {
    // True, with the translation of its world matrix, when the value refers
    // to a live unit.
    std::function<bool(const script::ScriptValue& value, Vector3& position)> unit_position;
};

// The table of the process's registry.
SearchHandlers& search_handlers();

class Unit;

// The unit a script argument names: null for void, else the unit; any
// other value throws the unit conversion's TSError. Units are known
// through the physics handlers; without them only void passes.
const Unit* unit_argument(const script::ScriptValue& value);

}  // namespace kvr
