// The script members of InputController, which every controller class
// inherits.
#include "input/input_controller.h"

#include <string>
#include <string_view>
#include <vector>

#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "script/script_warning.h"
#include "script/variant_param.h"
#include "utility/text/ascii.h"
#include "utility/text/near_name.h"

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

// The name meant by one that no control bears: a near one, or one that
// begins the other ("esc" for "escape", "space" for "spacebar").
std::string meant_name(std::string_view name, const std::vector<std::string_view>& names) {
    const std::string near = nearest_name(name, names);
    if (!near.empty()) return near;
    constexpr std::size_t shortest = 3;
    if (name.size() < shortest) return {};
    const auto begins = [](std::string_view text, std::string_view start) {
        return text.size() >= start.size() &&
               ascii_lower(std::string(text.substr(0, start.size()))) == ascii_lower(std::string(start));
    };
    for (const std::string_view candidate : names) {
        if (candidate.size() >= shortest && (begins(name, candidate) || begins(candidate, name)))
            return std::string(candidate);
    }
    return {};
}

}  // namespace

void InputController::warn_unknown_name(script::idstring name, const NameTable& table, std::string_view kind,
                                        std::string_view outcome) {
    if (!unknown_names_said_.insert(name).second) return;
    std::vector<std::string_view> names;
    for (const auto& [known, index] : table.by_name) names.push_back(known.text());
    const std::string meant = meant_name(name.text(), names);
    script::warn("Input", "The controller \"" + this->name() + "\" has no " + std::string(kind) +
                              " named \"" + name.text() + "\"; " + std::string(outcome) +
                              (meant.empty() ? std::string() : " (did you mean " + meant + "?)"));
}

namespace {

// The index a control argument names: for a name its bound index (-1 when
// unbound, said once), for a number its truncated value. A name bound to a
// control that does not exist is an error rather than a read outside the
// controls.
std::int32_t resolve(const script::Variant& control,
                     std::int32_t (InputController::*lookup)(script::idstring) const,
                     InputController& controller, std::int32_t count, const char* kind) {
    if (control.kind == script::Variant::kind_string) {
        const script::idstring name = control.as_name();
        const std::int32_t index = (controller.*lookup)(name);
        if (index >= count) throw_bound_outside(kind, name, index);
        if (index < 0) {
            const bool button = std::string_view(kind) == "button";
            controller.warn_unknown_name(name, button ? controller.button_names() : controller.axis_names(),
                                         kind, button ? "it reads as up" : "it reads as zero");
        }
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
        if (index < 0)
            warn_unknown_name(control.as_name(), button_names_, "button", "the trigger never fires");
    } else {
        control.expect_type(script::Variant::kind_number);
        index = control.as_integer();
        if (index < 0 || index >= num_buttons())
            throw script::TSError("Unexpected type in variant call. The controller \"" + name() +
                                  "\" has no button " + std::to_string(index) + " (its buttons are 0 to " +
                                  std::to_string(num_buttons() - 1) + ")");
    }
    return add_trigger(index, callback, on_press);
}

int InputController::script_add_trigger(const script::Variant& control, const script::ScriptValue& callback) {
    if (script::refuse_text_for_function(callback, "add_trigger", "no trigger is added")) return -1;
    return add_script_trigger(control, callback, true);
}

int InputController::script_add_release_trigger(const script::Variant& control, const script::ScriptValue& callback) {
    if (script::refuse_text_for_function(callback, "add_release_trigger", "no trigger is added")) return -1;
    return add_script_trigger(control, callback, false);
}

float InputController::xaxis(int index) {
    return index >= 0 && index < num_axes() ? axis_state(index)->value.x : 0.0f;
}

float InputController::yaxis(int index) {
    return index >= 0 && index < num_axes() ? axis_state(index)->value.y : 0.0f;
}

void InputController::register_members(script::MemberSet& set) {
    set.add({"type",
             "the controller's kind: \"win32_keyboard\", \"win32_mouse\", \"win32_game_controller\", "
             "\"virtual\" or \"empty\""},
            &InputController::script_type);
    set.add({"name", "the controller's name"}, &InputController::script_name_text);
    set.add({"connected", "whether its device is attached"}, &InputController::script_connected);
    set.add({"enabled", "whether it reads its device (a disabled one reads everything released and zero)"},
            &InputController::script_enabled);
    set.add({"set_enabled",
             "(enabled) switches reading on or off; off releases every button and zeroes every axis"},
            &InputController::script_set_enabled);
    set.add({"num_buttons", "the number of buttons"}, &InputController::script_num_buttons);
    set.add({"num_axes", "the number of axes"}, &InputController::script_num_axes);
    set.add({"button", "(control) the button's value (0-1) by index or bound name; 0 for none"},
            &InputController::script_button);
    set.add({"down", "(control) whether the button (index or bound name) is down (value above 0.7)"},
            &InputController::script_down);
    set.add({"pressed", "(control) whether the button (index or bound name) went down this frame"},
            &InputController::script_pressed);
    set.add({"released", "(control) whether the button (index or bound name) went up this frame"},
            &InputController::script_released);
    set.add({"axis", "(control) the axis's value by index or bound name; zero for none"},
            &InputController::script_axis);
    set.add({"button_name", "(index) the name bound to the button; empty when none"},
            &InputController::script_button_name);
    set.add({"system_button_name", "(index) the device's own name of the button"},
            &InputController::script_system_button_name);
    set.add({"button_index", "(name) the index of the button bound to the name; -1 when none"},
            &InputController::script_button_index);
    set.add({"name_button", "(index, name) binds a name to the button"}, &InputController::name_button);
    set.add({"has_button", "(control) whether the controller has the button (index or bound name)"},
            &InputController::has_button);
    set.add({"axis_name", "(index) the name bound to the axis; empty when none"},
            &InputController::script_axis_name);
    set.add({"system_axis_name",
             "(index, component) the device's own name of the axis component (0-2: \"x\", \"y\", \"z\")"},
            &InputController::script_system_axis_name);
    set.add({"axis_index", "(name) the index of the axis bound to the name; -1 when none"},
            &InputController::script_axis_index);
    set.add({"name_axis", "(index, name) binds a name to the axis"}, &InputController::name_axis);
    set.add({"has_axis", "(control) whether the controller has the axis (index or bound name)"},
            &InputController::has_axis);
    set.add({"down_list", "a vector of the indices of the buttons down"}, &InputController::down_list);
    set.add({"pressed_list", "a vector of the indices of the buttons that went down this frame"},
            &InputController::pressed_list);
    set.add({"released_list", "a vector of the indices of the buttons that went up this frame"},
            &InputController::released_list);
    set.add(
        {"add_trigger",
         "(control, function) calls function(button_index, button_name, controller_index, controller, "
         "id) when the button (index or bound name) is pressed; answers the trigger's id, or -1 (said) for a "
         "function given as a text"},
        &InputController::script_add_trigger);
    set.add({"add_release_trigger", "(control, function) as `add_trigger`, when the button is released"},
            &InputController::script_add_release_trigger);
    set.add({"remove_trigger", "(id) removes the trigger of that id"},
            &InputController::script_remove_trigger);
    set.add({"clear_triggers", "removes every trigger"}, &InputController::clear_triggers);
    set.add({"xaxis", "(index) the axis's x value; 0 for none"}, &InputController::xaxis);
    set.add({"yaxis", "(index) the axis's y value; 0 for none"}, &InputController::yaxis);
}

}  // namespace kvr
