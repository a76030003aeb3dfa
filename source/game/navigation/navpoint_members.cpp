// The script members of navpoints, navpoint vectors and "ScriptOpt", in the
// order of their member tables.
#include "game/navigation/navpoint.h"
#include "script/member_binding.h"

namespace kvr {

void Navpoint::register_members(script::MemberSet& set) {
    set.add("unit", &Navpoint::unit_value);
    set.add("prev", &Navpoint::prev_point);
    set.add("next", &Navpoint::next_point);
    set.add("pos", &Navpoint::position);
    set.add("group", &Navpoint::group_name);
    set.add("is_normal", &Navpoint::is_normal);
    set.add("is_goal", &Navpoint::is_goal);
    set.add("is_enter", &Navpoint::is_enter);
    set.add("set_normal", &Navpoint::set_normal);
    set.add("set_goal", &Navpoint::set_goal);
    set.add("set_enter", &Navpoint::set_enter);
}

void NavpointVector::register_members(script::MemberSet& set) {
    set.add("clear", &NavpointVector::clear);
    set.add("add", &NavpointVector::add);
    set.add("close_loop", &NavpointVector::close_loop);
    set.add("size", &NavpointVector::size);
    set.add("get", &NavpointVector::get);
    set.add("back", &NavpointVector::back);
    set.add("contains", &NavpointVector::contains);
    set.add("copy", &NavpointVector::copy);
    set.add("closest_segment", &NavpointVector::closest_segment);
}

void ScriptOpt::register_members(script::MemberSet& set) {
    set.add("navpoint_vector", &ScriptOpt::navpoint_vector);
}

}  // namespace kvr
