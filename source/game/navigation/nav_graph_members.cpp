// The script members of navigation graphs, in the order of the graph's
// member table.
#include "game/navigation/nav_graph.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void NavGraph::register_members(script::MemberSet& set) {
    set.add("add_link", &NavGraph::add_link);
    set.add("remove_link", &NavGraph::remove_link);
    set.add("remove_node", &NavGraph::remove_node);
    set.add("set_one_way", &NavGraph::set_one_way);
    set.add("clear_manual", &NavGraph::clear_manual);
    set.add("add_static", &NavGraph::add_static);
    set.add("build_static", &NavGraph::build_static);
    set.add("clear_static", &NavGraph::clear_static);
    set.add("add_dynamic", &NavGraph::add_dynamic);
    set.add("remove_dynamic", &NavGraph::remove_dynamic);
    set.add("disable_temporary", &NavGraph::disable_temporary);
    set.add("manual_nodes", &NavGraph::manual_nodes);
    set.add("neighbors", &NavGraph::neighbors);
    set.add("find_close", &NavGraph::find_close);
    set.add("find_sphere", &NavGraph::find_sphere);
    set.add("find_cylinder", &NavGraph::find_cylinder);
    set.add("search", &NavGraph::search);
    set.add("set_slot_mask", &NavGraph::set_slot_mask);
    set.add("set_slam_slot_mask", &NavGraph::set_slam_slot_mask);
    set.add("set_ray_type", &NavGraph::set_ray_type);
    set.add("set_ray_height", &NavGraph::set_ray_height);
    set.add("set_sphere_cast_radius", &NavGraph::set_sphere_cast_radius);
    set.add("set_slam", &NavGraph::set_slam);
    set.add("set_autolink", &NavGraph::set_autolink);
    set.add("set_walk_test_parameters", &NavGraph::set_walk_test_parameters);
    set.add("set_max_search_nodes", &NavGraph::set_max_search_nodes);
    set.add("save", &NavGraph::save);
    set.add("load", &NavGraph::load);
}

}  // namespace kvr
