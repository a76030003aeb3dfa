#include "game/units/unit_definition_handlers.h"

#include "script/registry.h"

namespace kvr {

UnitDefinitionHandlers& unit_definition_handlers() { return Registry::instance().handlers<UnitDefinitionHandlers>(); }

}  // namespace kvr
