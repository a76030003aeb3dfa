// The members of the script library "Input".
#include "input/input.h"
#include "input/virtual_controller.h"
#include "script/member_binding.h"
#include "script/variant_param.h"

namespace kvr {

void Input::register_members(script::MemberSet& set) {
    set.add("num_controllers", &Input::num_controllers);
    // The same operation: all listed controllers, virtual ones included.
    set.add("num_real_controllers", &Input::num_controllers);
    set.add("controller", &Input::controller);
    set.add("controller_index", &Input::controller_index);
    set.add("keyboard", &Input::keyboard);
    set.add("mouse", &Input::mouse);
    set.add("create_virtual_controller", &Input::create_virtual_controller);
    set.add("destroy_virtual_controller", &Input::destroy_virtual_controller);
    set.add("destroy_all_virtual_controllers", &Input::destroy_all_virtual_controllers);
    set.add("any_input", &Input::any_input);
    set.add("stop_all_rumbles", &Input::stop_all_rumbles);
    set.add("text", &Input::text);
    set.add("edit_key", &Input::edit_key);
    set.add("get_controller", &Input::controller);
    set.add("add_trigger", &Input::add_trigger);
    set.add("disable_trigger", &Input::disable_trigger);
}

}  // namespace kvr
