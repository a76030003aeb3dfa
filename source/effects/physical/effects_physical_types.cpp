#include "effects/physical/effects_physical_types.h"

#include "animation/unit_trigger.h"
#include "effects/physical/physics_effect_manager.h"
#include "game/world/world.h"
#include "game/world/world_script.h"
#include "network/network_handlers.h"
#include "script/number_classes.h"
#include "script/registry.h"

namespace kvr {

namespace {

PhysicEffectManagerInterface* manager() {
    World* world = World::instance();
    return world != nullptr ? world->physic_effects() : nullptr;
}

bool is_key(const script::ScriptValue& effect) { return effect.class_index() == script::detail::number_class_index; }

std::int32_t key_of(const script::ScriptValue& effect) { return script::number_to_int32(effect.to_number()); }

}  // namespace

void register_effects_physical_types(Registry& registry) {
    set_physic_effect_manager_creator(&physics_effects::create_physic_effect_manager);

    WorldScriptHooks& hooks = world_script_hooks();
    hooks.play_physic_effect = [](const script::ArgumentList& arguments) -> std::int32_t {
        PhysicEffectManagerInterface* effects = manager();
        return effects != nullptr ? effects->play(arguments) : -1;
    };
    hooks.stop_physic_effect = [](const script::ScriptValue& effect) {
        PhysicEffectManagerInterface* effects = manager();
        if (effects == nullptr) return;
        if (is_key(effect)) effects->stop(key_of(effect));
        else effects->stop(effect.to_id());
    };
    hooks.is_playing_physic_effect = [](const script::ScriptValue& effect) {
        const PhysicEffectManagerInterface* effects = manager();
        if (effects == nullptr) return false;
        return is_key(effect) ? effects->is_running(key_of(effect)) : effects->is_running(effect.to_id());
    };
    hooks.set_physic_effect_parameter = [](const script::ScriptValue& effect, std::int32_t parameter,
                                           const script::ScriptValue& value) {
        PhysicEffectManagerInterface* effects = manager();
        if (effects == nullptr) return;
        if (is_key(effect)) effects->set_parameter(key_of(effect), parameter, value);
        else effects->set_parameter(effect.to_id(), parameter, value);
    };

    NetworkHandlers& network = registry.handlers<NetworkHandlers>();
    network.physic_effect_number = [](const std::string& name) -> std::int32_t {
        const PhysicEffectManagerInterface* effects = manager();
        return effects != nullptr ? effects->effect_index(script::idstring(name)) : -1;
    };
    network.physic_effect_name = [](std::int32_t number) -> std::string {
        const PhysicEffectManagerInterface* effects = manager();
        return effects != nullptr ? effects->effect_name(number).text() : std::string();
    };

    // Animation keys play physics effects on their object or unit.
    registry.handlers<animation::TriggerHandlers>().play_physics_effect = [](script::idstring effect,
                                                                             const script::ScriptValue& target) {
        if (PhysicEffectManagerInterface* effects = manager())
            effects->play({script::ScriptValue::from_idstring(effect), target});
    };
}

}  // namespace kvr
