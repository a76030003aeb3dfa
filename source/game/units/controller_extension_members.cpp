// The script members of the controller extension, in the order of its table.
#include "game/units/controller_extension.h"
#include "input/input_controller.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void UE_UnitController::register_members(script::MemberSet& set) {
    set.add({"controller", "the input controller bound to the unit; the empty controller when none"},
            &UE_UnitController::controller, &UE_UnitController::set_controller);
    set.add({"callbacks",
             "(button) the list of functions called as function(index, pressed, control_name) when the "
             "button (an index) is pressed or released; void for a negative index"},
            &UE_UnitController::callbacks);
    set.add({"clear_callbacks", "empties every button's list"}, &UE_UnitController::clear_callbacks);
    set.add({"pause", "whether button presses and releases are ignored (lost, not called later)"},
            &UE_UnitController::paused, &UE_UnitController::set_paused);
    set.add({"ctrlr", "as `controller`"}, &UE_UnitController::controller, &UE_UnitController::set_controller);
}

}  // namespace kvr
