// The script members of the search library, in the order of its table.
#include "game/navigation/nav_graph.h"
#include "game/navigation/script_search.h"
#include "game/navigation/search_graph.h"
#include "game/navigation/search_map.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void ScriptSearch::register_members(script::MemberSet& set) {
    set.add(
        {"find",
         "(map, \"sphere\", centre, radius, [max_count]) the named search map's `find`; void without a name"},
        &ScriptSearch::find, script::Arity{4, 5});
    set.add({"map", "(name) the search map of that name, made empty on first use"}, &ScriptSearch::map);
    set.add({"graph", "(name) the search graph of that name, made empty on first use"}, &ScriptSearch::graph);
    set.add({"nav", "(name) the navigation graph of that name, made empty on first use"}, &ScriptSearch::nav);
    set.add({"cluster",
             "(items, centre, max_count, max_angle) stats blocks of the items grouped by direction from the "
             "centre, widest first: each at most max_count items within max_angle degrees; each holds \"n\", "
             "\"dir\", \"distance\", \"items\", \"pos\""},
            &ScriptSearch::cluster);
}

}  // namespace kvr
