#include "game/navigation/game_navigation_types.h"

#include "game/navigation/nav_graph.h"
#include "game/navigation/search_graph.h"
#include "game/navigation/search_map.h"
#include "script/registry.h"

namespace kvr {

void register_game_navigation_types(Registry& registry) {
    registry.add_class<NavGraph>();
    registry.add_class<SearchMap>();
    registry.add_class<SearchMapObject>();
    registry.add_class<SearchGraph>();
}

}  // namespace kvr
