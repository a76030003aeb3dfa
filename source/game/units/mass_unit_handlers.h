// What the units library hands to the mass-unit manager, which registers
// above it and fills the table while it lives (none by default):
// - mass_element: a unit definition's "mass" element, with the type's
//   name, while the unit database reads the definition; empty: the element
//   is ignored;
// - adopt_unit: a unit made elsewhere from a peer's spawn, which the
//   manager takes over when its type is a spawned mass-unit type; false
//   (also when empty) leaves it a plain unit.
// Main thread only.
#pragma once

#include <functional>

#include "utility/text/idstring.h"

namespace kvr {

class Unit;
class XMLNode;

struct MassUnitHandlers {
    std::function<void(script::idstring type, const XMLNode& mass)> mass_element;
    std::function<bool(Unit& unit)> adopt_unit;
};

// The table of the process's registry.
MassUnitHandlers& mass_unit_handlers();

}  // namespace kvr
