// The script members of search graphs, in the order of their member table.
#include "game/navigation/search_graph.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void SearchGraph::register_members(script::MemberSet& set) {
    set.add({"add_link",
             "(a, b, both) links the nodes at the two positions, both ways when asked, making missing nodes"},
            &SearchGraph::add_link);
    set.add({"build", "indexes the graph, keeping the largest part reachable through its links"},
            &SearchGraph::build);
    set.add({"search",
             "(start, goal, exclusion...) a vector of the path's points between the nodes nearest the two "
             "points, empty when there is none; an exclusion is a position, or \"sphere\", centre, radius"},
            &SearchGraph::search, script::Arity{2, script::Arity::any});
    set.add(
        {"neighbors",
         "(point) a vector of the positions the node nearest the point links to; void for an empty graph"},
        &SearchGraph::neighbors);
    set.add({"find_close", "(point) the position of the node nearest the point; zero when there is none"},
            &SearchGraph::find_close);
    set.add({"find_sphere", "(centre, radius) a vector of the node positions within the sphere"},
            &SearchGraph::find_sphere);
}

}  // namespace kvr
