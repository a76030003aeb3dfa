// The members of the script library "Input".
#include "input/input.h"
#include "input/virtual_controller.h"
#include "script/member_binding.h"
#include "script/variant_param.h"

namespace kvr {

void Input::register_members(script::MemberSet& set) {
    set.add({"num_controllers",
             "the number of controllers: 0 the emulated pad, 1-3 pad slots, 4 the keyboard, 5 the mouse, "
             "then game controllers and virtual controllers"},
            &Input::num_controllers);
    // The same operation: all listed controllers, virtual ones included.
    set.add({"num_real_controllers", "as `num_controllers` (virtual controllers included)"},
            &Input::num_controllers);
    set.add({"controller", "(index) the controller at the index; void outside the list"}, &Input::controller);
    set.add({"controller_index", "(controller) the controller's index; -1 when it is not listed"},
            &Input::controller_index);
    set.add({"keyboard", "the keyboard controller"}, &Input::keyboard);
    set.add({"mouse", "the mouse controller"}, &Input::mouse);
    set.add({"create_virtual_controller",
             "(name) a new virtual controller at the end of the list (destroyed at the next level load)"},
            &Input::create_virtual_controller);
    set.add({"destroy_virtual_controller", "(controller) destroys a virtual controller"},
            &Input::destroy_virtual_controller);
    set.add({"destroy_all_virtual_controllers", "destroys every virtual controller"},
            &Input::destroy_all_virtual_controllers);
    set.add({"any_input", "whether any button of any controller is down"}, &Input::any_input);
    set.add({"stop_all_rumbles", "stops every controller's rumble"}, &Input::stop_all_rumbles);
    set.add({"text", "the text typed this frame"}, &Input::text);
    set.add({"edit_key",
             "this frame's editing key (\"left\", \"up\", \"right\", \"down\", \"delete\", \"tab\", "
             "\"enter\" or \"escape\"); empty when none"},
            &Input::edit_key);
    set.add({"get_controller", "(index) as `controller`"}, &Input::controller);
    set.add(
        {"add_trigger",
         "(button, controller_number, function) calls function(button_index, button_name, controller_index, "
         "controller, id) when the named button is pressed on controller controller_number - 1 (0: the four "
         "pad slots); answers the trigger's id, -1 for no such controller or (said) a function given as a "
         "text"},
        &Input::add_trigger);
    set.add({"disable_trigger", "(id) removes the trigger `add_trigger` made"}, &Input::disable_trigger);
}

}  // namespace kvr
