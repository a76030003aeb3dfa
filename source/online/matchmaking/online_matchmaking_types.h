// The matchmaking library's registration (script/registry.h): the
// matchmaking object's class and member table, the names it compares, and
// the matchmaking subsystem (matchmaking_subsystem.h), which offers the
// running object as the library "Gamespy".
#pragma once

namespace kvr {

class Registry;

void register_online_matchmaking_types(Registry& registry);

}  // namespace kvr
