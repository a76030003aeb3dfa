// The script members of search graphs, in the order of their member table.
#include "game/navigation/search_graph.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void SearchGraph::register_members(script::MemberSet& set) {
    set.add("add_link", &SearchGraph::add_link);
    set.add("build", &SearchGraph::build);
    set.add("search", &SearchGraph::search);
    set.add("neighbors", &SearchGraph::neighbors);
    set.add("find_close", &SearchGraph::find_close);
    set.add("find_sphere", &SearchGraph::find_sphere);
}

}  // namespace kvr
