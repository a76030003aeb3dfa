// The script members of the controller extension, in the order of its table.
#include "game/units/controller_extension.h"
#include "input/input_controller.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void UE_UnitController::register_members(script::MemberSet& set) {
    set.add("controller", &UE_UnitController::controller, &UE_UnitController::set_controller);
    set.add("callbacks", &UE_UnitController::callbacks);
    set.add("clear_callbacks", &UE_UnitController::clear_callbacks);
    set.add("pause", &UE_UnitController::paused, &UE_UnitController::set_paused);
    set.add("ctrlr", &UE_UnitController::controller, &UE_UnitController::set_controller);
}

}  // namespace kvr
