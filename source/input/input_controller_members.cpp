// The script members of InputController, which every controller class
// inherits.
#include "input/input_controller.h"

#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "script/variant_param.h"

namespace kvr {

namespace {

script::ScriptVector* index_list(const std::vector<std::int32_t>& indices) {
    auto* const list = new script::ScriptVector(true);
    for (const std::int32_t index : indices) list->push_back(script::ScriptValue::from_int(index));
    return list;
}

[[noreturn]] void throw_bound_outside(const char* kind, script::idstring name, std::int32_t index) {
    throw script::TSError("[InputController] The name \"" + name.text() + "\" is bound to " + kind + " " +
                          std::to_string(index) + ", which the controller does not have");
}

// The index a control argument names: for a name its bound index (-1 when
// unbound), for a number its truncated value. A name bound to a control
// that does not exist is an error rather than a read outside the controls.
std::int32_t resolve(const script::Variant& control, std::int32_t (InputController::*lookup)(script::idstring) const,
                     const InputController& controller, std::int32_t count, const char* kind) {
    if (control.kind == script::Variant::kind_string) {
        const script::idstring name = control.as_name();
        const std::int32_t index = (controller.*lookup)(name);
        if (index >= count) throw_bound_outside(kind, name, index);
        return index;
    }
    if (control.kind != script::Variant::kind_number) control.expect_type(script::Variant::kind_number);
    const std::int32_t index = control.as_integer();
    return index >= 0 && index < count ? index : -1;
}

}  // namespace

std::int32_t InputController::resolve_button(const script::Variant& control) {
    return resolve(control, &InputController::button_index, *this, num_buttons(), "button");
}

std::int32_t InputController::resolve_axis(const script::Variant& control) {
    return resolve(control, &InputController::axis_index, *this, num_axes(), "axis");
}

float InputController::script_button(const script::Variant& control) {
    const std::int32_t index = resolve_button(control);
    return index < 0 ? 0.0f : button_state(index)->value;
}

bool InputController::script_down(const script::Variant& control) {
    const std::int32_t index = resolve_button(control);
    return index >= 0 && button_state(index)->down;
}

bool InputController::script_pressed(const script::Variant& control) {
    const std::int32_t index = resolve_button(control);
    return index >= 0 && button_state(index)->pressed;
}

bool InputController::script_released(const script::Variant& control) {
    const std::int32_t index = resolve_button(control);
    return index >= 0 && button_state(index)->released;
}

Vector3 InputController::script_axis(const script::Variant& control) {
    const std::int32_t index = resolve_axis(control);
    return index < 0 ? Vector3() : axis_state(index)->value;
}

bool InputController::has_button(const script::Variant& control) {
    if (control.kind == script::Variant::kind_string) {
        const std::int32_t index = button_index(control.as_name());
        return index >= 0 && index < num_buttons();
    }
    return resolve_button(control) >= 0;
}

bool InputController::has_axis(const script::Variant& control) {
    if (control.kind == script::Variant::kind_string) {
        const std::int32_t index = axis_index(control.as_name());
        return index >= 0 && index < num_axes();
    }
    return resolve_axis(control) >= 0;
}

script::ScriptVector* InputController::down_list() const { return index_list(down_buttons_); }
script::ScriptVector* InputController::pressed_list() const { return index_list(pressed_buttons_); }
script::ScriptVector* InputController::released_list() const { return index_list(released_buttons_); }

std::int32_t InputController::add_script_trigger(const script::Variant& control, const script::ScriptValue& callback,
                                                 bool on_press) {
    std::int32_t index;
    if (control.kind == script::Variant::kind_string) {
        // A name that no button bears gives a trigger that never fires.
        index = button_index(control.as_name());
    } else {
        control.expect_type(script::Variant::kind_number);
        index = control.as_integer();
        if (index < 0 || index >= num_buttons()) throw script::TSError("Unexpected type in variant call.");
    }
    return add_trigger(index, callback, on_press);
}

int InputController::script_add_trigger(const script::Variant& control, const script::ScriptValue& callback) {
    return add_script_trigger(control, callback, true);
}

int InputController::script_add_release_trigger(const script::Variant& control, const script::ScriptValue& callback) {
    return add_script_trigger(control, callback, false);
}

float InputController::xaxis(int index) {
    return index >= 0 && index < num_axes() ? axis_state(index)->value.x : 0.0f;
}

float InputController::yaxis(int index) {
    return index >= 0 && index < num_axes() ? axis_state(index)->value.y : 0.0f;
}

void InputController::register_members(script::MemberSet& set) {
    set.add("type", &InputController::script_type);
    set.add("name", &InputController::script_name_text);
    set.add("connected", &InputController::script_connected);
    set.add("enabled", &InputController::script_enabled);
    set.add("set_enabled", &InputController::script_set_enabled);
    set.add("num_buttons", &InputController::script_num_buttons);
    set.add("num_axes", &InputController::script_num_axes);
    set.add("button", &InputController::script_button);
    set.add("down", &InputController::script_down);
    set.add("pressed", &InputController::script_pressed);
    set.add("released", &InputController::script_released);
    set.add("axis", &InputController::script_axis);
    set.add("button_name", &InputController::script_button_name);
    set.add("system_button_name", &InputController::script_system_button_name);
    set.add("button_index", &InputController::script_button_index);
    set.add("name_button", &InputController::name_button);
    set.add("has_button", &InputController::has_button);
    set.add("axis_name", &InputController::script_axis_name);
    set.add("system_axis_name", &InputController::script_system_axis_name);
    set.add("axis_index", &InputController::script_axis_index);
    set.add("name_axis", &InputController::name_axis);
    set.add("has_axis", &InputController::has_axis);
    set.add("down_list", &InputController::down_list);
    set.add("pressed_list", &InputController::pressed_list);
    set.add("released_list", &InputController::released_list);
    set.add("add_trigger", &InputController::script_add_trigger);
    set.add("add_release_trigger", &InputController::script_add_release_trigger);
    set.add("remove_trigger", &InputController::script_remove_trigger);
    set.add("clear_triggers", &InputController::clear_triggers);
    set.add("xaxis", &InputController::xaxis);
    set.add("yaxis", &InputController::yaxis);
}

}  // namespace kvr
