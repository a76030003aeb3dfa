// The script members of Win32Mouse: those of InputController, then scale,
// set_scale and set_smoothing.
#include "input/win32_mouse.h"
#include "script/member_binding.h"
#include "script/variant_param.h"

namespace kvr {

void Win32Mouse::register_members(script::MemberSet& set) {
    InputController::register_members(set);
    set.add({"scale", "the multipliers of the motion (x, y) and the wheel (z)"}, &Win32Mouse::scale);
    set.add({"set_scale", "(scale) the multipliers of the motion (x, y) and the wheel (z)"},
            &Win32Mouse::set_scale);
    set.add({"set_smoothing",
             "(limit, factor) the small-motion filter: motions within the limit move by the factor (defaults "
             "2, 0.2)"},
            &Win32Mouse::set_smoothing);
}

}  // namespace kvr
