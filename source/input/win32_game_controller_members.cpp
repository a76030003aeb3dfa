// The script members of Win32GameController: those of InputController,
// then axis_min, axis_max and set_axis_range.
#include "input/win32_game_controller.h"
#include "script/member_binding.h"
#include "script/variant_param.h"

namespace kvr {

void Win32GameController::register_members(script::MemberSet& set) {
    InputController::register_members(set);
    set.add("axis_min", &Win32GameController::axis_min);
    set.add("axis_max", &Win32GameController::axis_max);
    set.add("set_axis_range", &Win32GameController::set_axis_range);
}

}  // namespace kvr
