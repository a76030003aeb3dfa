#include "game/navigation/game_navigation_types.h"

#include "game/navigation/nav_graph.h"
#include "game/navigation/navigation_subsystem.h"
#include "game/navigation/navpoint.h"
#include "game/navigation/script_search.h"
#include "game/navigation/search_graph.h"
#include "game/navigation/search_handlers.h"
#include "game/navigation/search_map.h"
#include "script/registry.h"
#include "script/subsystem.h"

namespace kvr {

void register_game_navigation_types(Registry& registry) {
    registry.add_class<NavGraph>();
    registry.add_class<SearchMap>();
    registry.add_class<SearchMapObject>();
    registry.add_class<SearchGraph>();
    registry.add_class<ScriptSearch>();
    registry.add_class<Navpoint>();
    registry.add_class<NavpointVector>();
    registry.add_class<ScriptOpt>();
    registry.handlers<SearchHandlers>();
    registry.add_subsystem<NavigationSubsystem>({Stage::search}, {Phase::search, Phase::reset_search});
}

}  // namespace kvr
