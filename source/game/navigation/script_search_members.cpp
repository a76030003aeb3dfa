// The script members of the search library, in the order of its table.
#include "game/navigation/nav_graph.h"
#include "game/navigation/script_search.h"
#include "game/navigation/search_graph.h"
#include "game/navigation/search_map.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void ScriptSearch::register_members(script::MemberSet& set) {
    set.add("find", &ScriptSearch::find);
    set.add("map", &ScriptSearch::map);
    set.add("graph", &ScriptSearch::graph);
    set.add("nav", &ScriptSearch::nav);
    set.add("cluster", &ScriptSearch::cluster);
}

}  // namespace kvr
