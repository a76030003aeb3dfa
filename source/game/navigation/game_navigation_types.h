// The navigation library's registration (script/registry.h): navigation
// graphs, search maps with their entries, and search graphs.
#pragma once

namespace kvr {

class Registry;

void register_game_navigation_types(Registry& registry);

}  // namespace kvr
