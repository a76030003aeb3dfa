// The script members of navpoints, navpoint vectors and "ScriptOpt", in the
// order of their member tables.
#include "game/navigation/navpoint.h"
#include "script/member_binding.h"

namespace kvr {

void Navpoint::register_members(script::MemberSet& set) {
    set.add({"unit", "the unit given with it"}, &Navpoint::unit_value);
    set.add({"prev", "the navpoint before it on its path; void when none"}, &Navpoint::prev_point);
    set.add({"next", "the navpoint after it on its path; void when none"}, &Navpoint::next_point);
    set.add({"pos", "its position"}, &Navpoint::position);
    set.add({"group", "its group's name"}, &Navpoint::group_name);
    set.add({"is_normal", "whether it is an ordinary navpoint"}, &Navpoint::is_normal);
    set.add({"is_goal", "whether it is a goal"}, &Navpoint::is_goal);
    set.add({"is_enter", "whether it is an entry point"}, &Navpoint::is_enter);
    set.add({"set_normal", "makes it an ordinary navpoint"}, &Navpoint::set_normal);
    set.add({"set_goal", "makes it a goal"}, &Navpoint::set_goal);
    set.add({"set_enter", "makes it an entry point"}, &Navpoint::set_enter);
}

void NavpointVector::register_members(script::MemberSet& set) {
    set.add({"clear", "removes every navpoint (their script values end)"}, &NavpointVector::clear);
    set.add({"add", "(unit, position, group) appends a navpoint to the open path and answers it"},
            &NavpointVector::add);
    set.add({"close_loop",
             "links the last navpoint back to the first of its path; the next add starts a new path"},
            &NavpointVector::close_loop);
    set.add({"size", "the number of navpoints"}, &NavpointVector::size);
    set.add({"get", "(index) the navpoint at the index (0 to size - 1; an error outside)"},
            &NavpointVector::get);
    set.add({"back", "the last navpoint; an error when empty"}, &NavpointVector::back);
    set.add({"contains", "(navpoint) whether a navpoint with the same unit, position and group is in it"},
            &NavpointVector::contains);
    set.add({"copy", "a new vector of copies of the navpoints, links kept"}, &NavpointVector::copy);
    set.add({"closest_segment",
             "(point) the navpoint starting the path segment nearest the point; void when none"},
            &NavpointVector::closest_segment);
}

void ScriptOpt::register_members(script::MemberSet& set) {
    set.add({"navpoint_vector", "a new empty navpoint vector"}, &ScriptOpt::navpoint_vector);
}

}  // namespace kvr
