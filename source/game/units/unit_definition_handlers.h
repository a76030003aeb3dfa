// What the unit database hands to the libraries that register after it:
// the "mass" element of a unit definition, given with the type's name while
// the definition is read (the mass-unit manager fills it). Empty means
// nobody listens: the element is then ignored. Main thread only.
#pragma once

#include <functional>

#include "utility/text/idstring.h"

namespace kvr {

class XMLNode;

struct UnitDefinitionHandlers {
    std::function<void(script::idstring type, const XMLNode& mass)> mass_element;
};

// The table of the process's registry.
UnitDefinitionHandlers& unit_definition_handlers();

}  // namespace kvr
