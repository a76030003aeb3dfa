// The script members of navigation graphs, in the order of the graph's
// member table.
#include "game/navigation/nav_graph.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void NavGraph::register_members(script::MemberSet& set) {
    set.add({"add_link", "(a, b) links the nodes at the two positions both ways, making missing nodes"},
            &NavGraph::add_link);
    set.add({"remove_link", "(a, b) removes the link between the nodes at the two positions"},
            &NavGraph::remove_link);
    set.add({"remove_node", "(position) removes the node at the position with its links"},
            &NavGraph::remove_node);
    set.add({"set_one_way", "(a, b) keeps only the way from a to b open"}, &NavGraph::set_one_way);
    set.add({"clear_manual", "removes the nodes made by `add_link`"}, &NavGraph::clear_manual);
    set.add({"add_static",
             "(position) a node to be linked by `build_static`, first dropped onto the ground when "
             "`set_slam` is set"},
            &NavGraph::add_static);
    set.add({"build_static",
             "(seed) links the nodes of `add_static` by walk tests and keeps those reachable from the node "
             "at the seed"},
            &NavGraph::build_static);
    set.add({"clear_static", "removes the nodes made by `add_static`"}, &NavGraph::clear_static);
    set.add({"add_dynamic",
             "(unit, c0, c1, c2, c3) an obstacle of the unit (void: none) over the four corners, clockwise "
             "from above, that blocks the links crossing it"},
            &NavGraph::add_dynamic);
    set.add({"remove_dynamic", "(unit) removes the unit's obstacle"}, &NavGraph::remove_dynamic);
    set.add({"disable_temporary",
             "(a, b, seconds) switches the link between a and b off both ways for the game seconds; "
             "`clear_manual`, `clear_static` and `save` drop the wait and leave it off"},
            &NavGraph::disable_temporary);
    set.add({"manual_nodes", "a vector of the positions of the nodes made by `add_link`"},
            &NavGraph::manual_nodes);
    set.add({"neighbors", "(position) a vector of the positions the node at the position links to"},
            &NavGraph::neighbors);
    set.add({"find_close",
             "(position, ray_check) the position of a usable node near the position (within 50 m), with a "
             "clear line when ray_check; void when none"},
            &NavGraph::find_close);
    set.add({"find_sphere", "(centre, radius) a vector of the node positions within the sphere"},
            &NavGraph::find_sphere);
    set.add({"find_cylinder",
             "(centre, radius, height) a vector of the node positions within the upright cylinder"},
            &NavGraph::find_cylinder);
    set.add({"search",
             "(from, to, exclusion...) a vector of the route's points from `from` to `to` over active links, "
             "empty when there is none; an exclusion is a node position, or \"sphere\", centre, radius"},
            &NavGraph::search);
    set.add({"set_slot_mask", "(slot...) the physics slots whose bodies walk tests and rays meet"},
            &NavGraph::set_slot_mask);
    set.add({"set_slam_slot_mask", "(slot...) the physics slots whose bodies `add_static` drops nodes onto"},
            &NavGraph::set_slam_slot_mask);
    set.add({"set_ray_type", "(text) the ray types whose bodies walk tests meet (\"body\"...)"},
            &NavGraph::set_ray_type);
    set.add({"set_ray_height",
             "(low, high, count) the heights above the ground of the link tests' rays, in centimetres"},
            &NavGraph::set_ray_height);
    set.add({"set_sphere_cast_radius",
             "(radius) the radius of the sphere casts that test a link between two nodes (obstacles' "
             "links too), in centimetres; walk tests cast with the radius of `set_walk_test_parameters`"},
            &NavGraph::set_sphere_cast_radius);
    set.add({"set_slam",
             "(up, down) `add_static` drops nodes onto the ground from up above to down below them (cm; 0: "
             "not at all)"},
            &NavGraph::set_slam);
    set.add({"set_autolink",
             "(distance, max_cosine) `build_static` links nodes within the distance (cm), skipping a link "
             "whose direction has a cosine above max_cosine with a shorter link of the node"},
            &NavGraph::set_autolink);
    set.add({"set_walk_test_parameters",
             "(step, rise, drop, radius) walk tests sample the ground every step, allowing that rise and "
             "drop, with a body of that radius (cm)"},
            &NavGraph::set_walk_test_parameters);
    set.add(
        {"set_max_search_nodes", "(count) the most nodes a search visits (1 or more; a warning otherwise)"},
        &NavGraph::set_max_search_nodes);
    set.add({"save", "(file) writes the graph to the file"}, &NavGraph::save);
    set.add({"load",
             "(file, [offset]) reads the graph from the file, moved by the offset; an error for a file that "
             "cannot be opened or read (the graph then stays)"},
            &NavGraph::load);
}

}  // namespace kvr
