#include "game/units/game_units_types.h"

#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/units/unit_database.h"
#include "script/registry.h"

namespace kvr {

void register_game_units_types(Registry& registry) {
    registry.add_class<unit_database::UnitData>();
    registry.add_class<UnitDatabase>();
    registry.add_class<Unit>();
}

}  // namespace kvr
