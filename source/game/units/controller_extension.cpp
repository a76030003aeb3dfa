#include "game/units/controller_extension.h"

#include <utility>

#include "input/virtual_controller.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "script/member_conversion.h"
#include "xml/xml_node.h"

using kvr::script::interned;
using kvr::script::ScriptValue;
using kvr::script::ScriptVector;

namespace kvr {

namespace {

// Stands for "no controller": it has no buttons. Never destroyed, as values
// may still refer to it at exit.
InputController& empty_controller() {
    static InputController* const empty = new EmptyController;
    return *empty;
}

}  // namespace

UED_UnitController::UED_UnitController(const XMLNode& element) {
    const std::string* name = element.find_parameter(interned<"name">(), nullptr);
    if (name == nullptr) {
        error_in_xml(element, "controller extension must have name parameter.\n");
        return;
    }
    name_ = idstring(*name);
    if (is_valid_name(name_)) {
        set_valid(true);
    } else {
        error_in_xml(element, "parameter name " + *name + " is not valid.\n");
    }
}

UnitExtension* UED_UnitController::create_extension(Unit* unit) { return new UE_UnitController(unit, this); }

UE_UnitController::UE_UnitController(Unit* unit, UE_Description* description)
    : Class(unit, description), self_(ScriptValue::from_object(this)) {}

UE_UnitController::~UE_UnitController() {
    callbacks_.clear();
    queue_.clear();
    controller_ = ScriptValue();
    self_ = ScriptValue();
}

ScriptValue UE_UnitController::call(script::ArgumentList&) { return self_; }

InputController* UE_UnitController::controller() const {
    // A destroyed controller's value is false.
    if (!controller_.to_bool()) return &empty_controller();
    return script::native_or_null<InputController>(controller_);
}

void UE_UnitController::set_controller(InputController* controller) {
    controller_ = controller != nullptr && controller != &empty_controller()
                      ? ScriptValue::from_object(controller)
                      : ScriptValue();
}

ScriptVector* UE_UnitController::callbacks(int button) {
    if (button < 0) return nullptr;
    std::unique_ptr<ScriptVector>& list = callbacks_[button];
    if (!list) list = std::make_unique<ScriptVector>(false);
    return list.get();
}

void UE_UnitController::clear_callbacks() { callbacks_.clear(); }

void UE_UnitController::update() {
    if (paused_) return;
    InputController& bound = *controller();
    for (const std::int32_t button : bound.pressed_buttons()) queue_callbacks(button, true, bound);
    for (const std::int32_t button : bound.released_buttons()) queue_callbacks(button, false, bound);
    // A callback may delete this extension with its unit: the calls run
    // from a queue of their own.
    script::DeferredCallQueue calls;
    std::swap(calls, queue_);
    const ScriptValue self = self_;
    try {
        calls.run();
    } catch (...) {
        // The failing call and those behind it run first at the next update,
        // unless a callback deleted the extension.
        if (self.to_bool()) {
            calls.append(std::move(queue_));
            std::swap(calls, queue_);
        }
        throw;
    }
}

void UE_UnitController::queue_callbacks(std::int32_t button, bool pressed, InputController& controller) {
    const auto found = callbacks_.find(button);
    if (found == callbacks_.end()) return;
    const ScriptVector* list = found->second.get();
    for (const ScriptValue& function : list->elements()) {
        script::DeferredCall call(function);
        call.add_argument(ScriptValue::from_int(button));
        call.add_argument(ScriptValue::from_bool(pressed));
        call.add_argument(ScriptValue::from_idstring(controller.button_name(button)));
        queue_.push(std::move(call));
    }
}

}  // namespace kvr
