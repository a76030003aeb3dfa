#include "game/units/game_units_types.h"

#include "game/units/controller_extension.h"
#include "game/units/script_extension.h"
#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/units/unit_database.h"
#include "script/registry.h"

namespace kvr {

void register_game_units_types(Registry& registry) {
    registry.add_class<unit_database::UnitData>();
    registry.add_class<UnitDatabase>();
    registry.add_class<Unit>();
    registry.add_class<UE_UnitController>();
    registry.add_class<UED_ScriptExtension>();
    registry.add_class<UE_ScriptExtension>();
}

}  // namespace kvr
