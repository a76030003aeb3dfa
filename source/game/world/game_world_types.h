// The world library's registration (script/registry.h): the World class.
#pragma once

namespace kvr {

class Registry;

void register_game_world_types(Registry& registry);

}  // namespace kvr
