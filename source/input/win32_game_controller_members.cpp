// The script members of Win32GameController: those of InputController,
// then axis_min, axis_max and set_axis_range.
#include "input/win32_game_controller.h"
#include "script/member_binding.h"
#include "script/variant_param.h"

namespace kvr {

void Win32GameController::register_members(script::MemberSet& set) {
    InputController::register_members(set);
    set.add({"axis_min",
             "(axis, component) the lowest raw value of the axis component (0-2), by index or bound name"},
            &Win32GameController::axis_min);
    set.add({"axis_max",
             "(axis, component) the highest raw value of the axis component (0-2), by index or bound name"},
            &Win32GameController::axis_max);
    set.add({"set_axis_range",
             "(axis, component, minimum, maximum, auto_range) the raw range of the axis component that maps "
             "to -1..1; auto_range widens it to what is seen"},
            &Win32GameController::set_axis_range);
}

}  // namespace kvr
