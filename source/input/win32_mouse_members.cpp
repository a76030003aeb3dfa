// The script members of Win32Mouse: those of InputController, then scale,
// set_scale and set_smoothing.
#include "input/win32_mouse.h"
#include "script/member_binding.h"
#include "script/variant_param.h"

namespace kvr {

void Win32Mouse::register_members(script::MemberSet& set) {
    InputController::register_members(set);
    set.add("scale", &Win32Mouse::scale);
    set.add("set_scale", &Win32Mouse::set_scale);
    set.add("set_smoothing", &Win32Mouse::set_smoothing);
}

}  // namespace kvr
