#include "physics/physics_handlers.h"

#include "script/member_conversion.h"
#include "script/registry.h"

namespace kvr {

PhysicsHandlers& physics_handlers() { return Registry::instance().handlers<PhysicsHandlers>(); }

script::ScriptValue unit_script_value(const Unit* unit) {
    const PhysicsHandlers& handlers = physics_handlers();
    if (unit == nullptr || !handlers.unit_value) return {};
    return handlers.unit_value(unit);
}

const Unit* script_value_unit(const script::ScriptValue& value) {
    const PhysicsHandlers& handlers = physics_handlers();
    if (handlers.to_unit) return handlers.to_unit(value);
    if (value.is_void()) return nullptr;
    script::detail::throw_not_of_type("Unit", value);
}

}  // namespace kvr
