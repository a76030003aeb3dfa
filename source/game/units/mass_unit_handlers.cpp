#include "game/units/mass_unit_handlers.h"

#include "script/registry.h"

namespace kvr {

MassUnitHandlers& mass_unit_handlers() { return Registry::instance().handlers<MassUnitHandlers>(); }

}  // namespace kvr
