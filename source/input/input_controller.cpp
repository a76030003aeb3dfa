#include "input/input_controller.h"

#include <algorithm>
#include <utility>

#include "input/input.h"
#include "script/deferred_call.h"

namespace kvr {

namespace {

void set_bit(std::vector<std::uint32_t>& bits, std::int32_t index) {
    const auto word = static_cast<std::size_t>(index) / 32;
    if (bits.size() <= word) bits.resize(word + 1, 0);
    bits[word] |= 1u << (static_cast<std::uint32_t>(index) % 32);
}

}  // namespace

void InputController::set_enabled(bool enabled) {
    if (!enabled && enabled_) {
        clear_button_events();
        for (ButtonState& button : buttons_) button.set_value(0.0f);
        for (AxisState& axis : axes_) axis.value = Vector3();
        collect_button_events();
    }
    enabled_ = enabled;
}

void InputController::answer_released() {
    clear_button_events();
    for (ButtonState& button : buttons_) button.set_value(0.0f);
    for (AxisState& axis : axes_) axis.value = Vector3();
    collect_button_events();
    InputController::update();
}

void InputController::update() {
    if (!enabled_) return;
    const std::int32_t count = num_buttons();
    for (const Trigger& trigger : triggers_.records()) {
        if (trigger.button < 0 || trigger.button >= count) continue;
        const ButtonState& button = *button_state(trigger.button);
        if (trigger.on_press ? button.pressed : button.released) fired_triggers_.push_back(trigger.id);
    }
}

void InputController::run_triggers() {
    if (fired_triggers_.empty()) return;
    Input* const input = Input::instance();
    // Without the input system (tests drive a controller alone) the calls
    // run from a queue of this pass.
    script::DeferredCallQueue own;
    script::DeferredCallQueue& queue = input != nullptr ? input->trigger_calls() : own;
    const std::int32_t index = input != nullptr ? input->controller_index(this) : -1;
    for (const std::int32_t id : fired_triggers_) {
        if (!triggers_.contains(id)) continue;
        const Trigger& trigger = triggers_.get(id);
        script::DeferredCall call(trigger.callback);
        call.add_argument(script::ScriptValue::from_int(trigger.button));
        call.add_argument(script::ScriptValue::from_string(button_name(trigger.button).text()));
        call.add_argument(script::ScriptValue::from_int(index));
        call.add_argument(make_value());
        call.add_argument(script::ScriptValue::from_int(trigger.id));
        queue.push(std::move(call));
    }
    fired_triggers_.clear();
    queue.run();
}

std::string InputController::system_button_name(std::int32_t index) { return button_name(index).text(); }

std::string InputController::system_axis_name(std::int32_t index, std::int32_t component) {
    if (component < 0 || component > 2) {
        throw script::TSError("[InputController] Axis component " + std::to_string(component) +
                              " is not 0, 1 or 2");
    }
    static constexpr const char* letters[] = {" x", " y", " z"};
    return axis_name(index).text() + letters[component];
}

void InputController::clear_button_events() {
    for (auto* list : {&down_bits_, &pressed_bits_, &released_bits_}) list->clear();
    for (auto* list : {&down_buttons_, &pressed_buttons_, &released_buttons_}) list->clear();
    for (ButtonState& button : buttons_) {
        button.previous_value = button.value;
        button.was_down = button.down;
        button.pressed = false;
        button.released = false;
    }
    for (AxisState& axis : axes_) axis.previous_value = axis.value;
}

bool InputController::collect_button_events() {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const ButtonState& button = buttons_[i];
        const auto index = static_cast<std::int32_t>(i);
        if (button.down) {
            set_bit(down_bits_, index);
            down_buttons_.push_back(index);
        }
        if (button.pressed) {
            set_bit(pressed_bits_, index);
            pressed_buttons_.push_back(index);
        }
        if (button.released) {
            set_bit(released_bits_, index);
            released_buttons_.push_back(index);
        }
    }
    any_button_down_ = std::any_of(down_bits_.begin(), down_bits_.end(), [](std::uint32_t w) { return w != 0; });
    return any_button_down_;
}

void InputController::set_control_name(NameTable& table, std::int32_t index, script::idstring name) {
    script::idstring& bound = table.by_index[index];
    if (!bound.empty()) table.by_name.erase(bound);
    bound = name;
    table.by_name[name] = index;
}

std::int32_t InputController::index_of(const NameTable& table, script::idstring name) {
    const auto found = table.by_name.find(name);
    return found == table.by_name.end() ? -1 : found->second;
}

script::idstring InputController::name_of(const NameTable& table, std::int32_t index) {
    const auto found = table.by_index.find(index);
    return found == table.by_index.end() ? script::idstring() : found->second;
}

std::int32_t InputController::append_button() {
    buttons_.emplace_back();
    return static_cast<std::int32_t>(buttons_.size()) - 1;
}

std::int32_t InputController::append_axis() {
    axes_.emplace_back();
    return static_cast<std::int32_t>(axes_.size()) - 1;
}

std::int32_t InputController::add_trigger(std::int32_t button, const script::ScriptValue& callback, bool on_press) {
    return triggers_.add(Trigger{button, callback, on_press, -1});
}

std::int32_t InputController::add_named_trigger(script::idstring name, const script::ScriptValue& callback) {
    return add_trigger(button_index(name), callback, true);
}

void InputController::remove_trigger(std::int32_t id) {
    if (!triggers_.contains(id)) return;
    triggers_.remove(id);
    // A trigger added before the fired ones run may take this id: it did
    // not fire.
    std::erase(fired_triggers_, id);
}

void InputController::clear_triggers() {
    triggers_.clear();
    fired_triggers_.clear();
}

}  // namespace kvr
