// The units library's registration (script/registry.h): unit type records
// and the unit database.
#pragma once

namespace kvr {

class Registry;

void register_game_units_types(Registry& registry);

}  // namespace kvr
