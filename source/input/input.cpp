#include "input/input.h"

#include <algorithm>
#include <utility>

#include "input/input_devices.h"
#include "input/virtual_controller.h"
#include "script/checked.h"
#include "script/library_helper.h"
#include "script/script_warning.h"
#include "utility/system/error.h"

namespace kvr {

std::unique_ptr<Input> Input::create(std::uint32_t window_id, const InputSettings& settings) {
    std::string error;
    std::unique_ptr<platform::InputDevices> devices = platform::InputDevices::create(window_id, error);
    if (devices == nullptr) throw ErrorWithCStack("[Input] Cannot open the input devices: " + error);
    return std::make_unique<Input>(std::move(devices), settings);
}

Input::Input(std::unique_ptr<platform::InputDevices> devices, const InputSettings& settings)
    : devices_(std::move(devices)) {
    set_up_devices(settings);
    real_count_ = static_cast<std::int32_t>(controllers_.size());
}

Input::~Input() {
    for (std::unique_ptr<InputController>& controller : controllers_) controller.reset();
    controllers_.clear();
    keyboard_ = nullptr;
    mouse_ = nullptr;
    global_triggers_.clear();
    text_.clear();
}

void Input::take_window_input(std::string& text, std::vector<script::idstring>& edit_keys) {
    text_ = std::move(text);
    text.clear();
    if (edit_keys.empty()) {
        edit_key_ = script::idstring();
    } else {
        edit_key_ = edit_keys.front();
        edit_keys.erase(edit_keys.begin());
    }
}

void Input::update() {
    for (const std::unique_ptr<InputController>& controller : controllers_) controller->update();
}

void Input::run_triggers() {
    // A callback may create or destroy virtual controllers: the pass walks
    // the controllers that fired, as they were listed when it began, and
    // skips those destroyed meanwhile. Those made meanwhile fired nothing.
    std::vector<script::Checked<InputController>> fired;
    for (const std::unique_ptr<InputController>& controller : controllers_) {
        if (!controller->fired_triggers().empty()) fired.emplace_back(controller.get());
    }
    for (const script::Checked<InputController>& controller : fired) {
        if (InputController* const live = controller.get()) live->run_triggers();
    }
}

void Input::reset() {
    stop_all_rumbles();
    for (const std::unique_ptr<InputController>& controller : controllers_) controller->clear_triggers();
    // Calls that a failing callback left queued are fired triggers not yet
    // run: the old level's, forgotten with its triggers.
    trigger_calls_.clear();
    destroy_all_virtual_controllers();
}

InputController* Input::controller(int index) const {
    if (index < 0 || index >= num_controllers()) return nullptr;
    return controllers_[static_cast<std::size_t>(index)].get();
}

int Input::controller_index(const InputController* controller) const {
    if (controller == nullptr) return -1;
    for (std::size_t i = 0; i < controllers_.size(); ++i) {
        if (controllers_[i].get() == controller) return static_cast<int>(i);
    }
    return -1;
}

VirtualController* Input::create_virtual_controller(const std::string& name) {
    auto controller = std::make_unique<VirtualController>(name);
    VirtualController* const made = controller.get();
    controllers_.push_back(std::move(controller));
    return made;
}

void Input::destroy_at(std::size_t position) {
    InputController* const gone = controllers_[position].get();
    std::erase_if(global_triggers_, [gone](const auto& entry) { return entry.second.controller == gone; });
    std::unique_ptr<InputController> owned = std::move(controllers_[position]);
    controllers_.erase(controllers_.begin() + static_cast<std::ptrdiff_t>(position));
    // A script or a trigger callback may destroy it while native frames
    // still hold it: it ends now and is freed at the safe point.
    script::dispose(std::move(owned));
}

void Input::destroy_virtual_controller(VirtualController* controller) {
    for (const std::unique_ptr<InputController>& each : controllers_) each->forget_controller(controller);
    const auto found = std::find_if(controllers_.begin(), controllers_.end(),
                                    [controller](const auto& each) { return each.get() == controller; });
    if (found == controllers_.end() || controller == nullptr) return;
    destroy_at(static_cast<std::size_t>(found - controllers_.begin()));
}

void Input::destroy_all_virtual_controllers() {
    while (num_controllers() > real_count_) {
        const std::size_t last = controllers_.size() - 1;
        // Connections of surviving controllers must not point at it.
        for (const std::unique_ptr<InputController>& each : controllers_) each->forget_controller(controllers_[last].get());
        destroy_at(last);
    }
}

bool Input::any_input() const {
    return std::any_of(controllers_.begin(), controllers_.end(),
                       [](const auto& controller) { return controller->any_button_down(); });
}

void Input::stop_all_rumbles() {
    for (const std::unique_ptr<InputController>& controller : controllers_) controller->stop_rumble(3);
}

int Input::add_trigger(script::idstring name, int controller_number, const script::ScriptValue& callback) {
    if (script::refuse_text_for_function(callback, "add_trigger", "no trigger is added")) return -1;
    std::vector<InputController*> targets;
    if (controller_number == 0) {
        for (int slot = 0; slot < 4 && slot < num_controllers(); ++slot) targets.push_back(controller(slot));
    } else if (InputController* const target =
                   controller_number > 0 ? controller(controller_number - 1) : nullptr) {
        targets.push_back(target);
    } else {
        return -1;
    }
    // A name that none of them bears makes a trigger that never fires.
    const bool named = std::any_of(targets.begin(), targets.end(), [name](InputController* target) {
        return target->button_index(name) >= 0;
    });
    if (!named && !targets.empty())
        targets.front()->warn_unknown_name(name, targets.front()->button_names(), "button",
                                           "the trigger never fires");
    const std::int32_t id = ++last_trigger_id_;
    for (InputController* const target : targets) {
        global_triggers_.emplace(id, GlobalTrigger{target, target->add_named_trigger(name, callback)});
    }
    return id;
}

void Input::disable_trigger(int id) {
    const auto [first, last] = global_triggers_.equal_range(id);
    for (auto entry = first; entry != last; ++entry) entry->second.controller->remove_trigger(entry->second.handle);
    global_triggers_.erase(first, last);
}

}  // namespace kvr
