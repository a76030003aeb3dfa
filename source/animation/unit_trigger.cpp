#include "animation/unit_trigger.h"

#include "animation/state_machine_instance.h"
#include "script/registry.h"

namespace animation {

void UnitTrigger::fire(const TriggerEvent& event) {
    if (unit_.to_bool()) instance_->queue_event(event);
}

void UnitTrigger::execute(const TriggerEvent& event) {
    if (!unit_.to_bool()) return;
    if (StateMachineOwner* owner = instance_->owner()) owner->execute(*instance_, event);
}

TriggerHandlers& trigger_handlers() {
    // The process's registry and its tables live for the process.
    static TriggerHandlers& handlers = kvr::Registry::instance().handlers<TriggerHandlers>();
    return handlers;
}

}  // namespace animation
