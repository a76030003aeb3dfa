// The script members of navigation graphs that exist so far, in the order
// of the graph's member table.
#include "game/navigation/nav_graph.h"
#include "script/member_binding.h"

namespace kvr {

void NavGraph::register_members(script::MemberSet& set) {
    set.add("add_link", &NavGraph::add_link);
    set.add("remove_link", &NavGraph::remove_link);
    set.add("remove_node", &NavGraph::remove_node);
    set.add("set_one_way", &NavGraph::set_one_way);
    set.add("clear_manual", &NavGraph::clear_manual);
    set.add("clear_static", &NavGraph::clear_static);
    set.add("disable_temporary", &NavGraph::disable_temporary);
    set.add("save", &NavGraph::save);
    set.add("load", &NavGraph::load);
}

}  // namespace kvr
