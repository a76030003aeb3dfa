#include "effects/effect_unit_pool.h"

#include "effects/effect_handlers.h"

namespace kvr {

script::ScriptValue EffectUnitPool::take(script::idstring type, const Vector3& position, const GQuat& rotation) {
    const EffectHandlers& handlers = effect_handlers();
    std::vector<script::ScriptValue>& idle = units_[type];
    while (!idle.empty()) {
        script::ScriptValue unit = std::move(idle.back());
        idle.pop_back();
        // A unit deleted while it waited is skipped.
        if (!handlers.unit_type || handlers.unit_type(unit).empty()) continue;
        if (handlers.place_unit) handlers.place_unit(unit, position, &rotation);
        if (handlers.set_unit_active) handlers.set_unit_active(unit, true);
        return unit;
    }
    return handlers.spawn_unit ? handlers.spawn_unit(type, position, rotation) : script::ScriptValue();
}

void EffectUnitPool::give_back(const script::ScriptValue& unit) {
    const EffectHandlers& handlers = effect_handlers();
    const script::idstring type = handlers.unit_type ? handlers.unit_type(unit) : script::idstring();
    if (type.empty()) return;
    if (handlers.set_unit_active) handlers.set_unit_active(unit, false);
    units_[type].push_back(unit);
}

std::size_t EffectUnitPool::idle_count(script::idstring type) const {
    const auto found = units_.find(type);
    return found != units_.end() ? found->second.size() : 0;
}

}  // namespace kvr
