#include "effects/effects_types.h"

#include "animation/unit_trigger.h"
#include "effects/deflection/deflection_manager.h"
#include "effects/effect_handlers.h"
#include "effects/effect_manager.h"
#include "effects/effects_subsystem.h"
#include "effects/fluids/fluid_effect.h"
#include "effects/particles/game_visualizers.h"
#include "effects/particles/novodex_updater.h"
#include "effects/particles/world_space_updaters.h"
#include "effects/sound_effect_3d.h"
#include "effects/surfaces/decal_effect_surfaces.h"
#include "effects/surfaces/effect_surface.h"
#include "effects/surfaces/scene_model_surfaces.h"
#include "network/network_handlers.h"
#include "physics/effects/novodex_interface.h"
#include "physics/physics_handlers.h"
#include "scene/culling_manager.h"
#include "script/global_libraries.h"
#include "script/registry.h"

namespace kvr {

namespace {

void offer_effects_libraries(script::GlobalLibraries& libraries) {
    libraries.offer("Deflection", DeflectionManager::instance());
}

}  // namespace

void register_effects_types(Registry& registry) {
    PhysicsHandlers& physics = registry.handlers<PhysicsHandlers>();
    physics.find_effect = [](script::idstring name) -> std::int32_t {
        const EffectManager* manager = EffectManager::instance();
        return manager != nullptr ? manager->find_effect_id(name) : -1;
    };
    physics.spawn_effect = [](std::int32_t effect, const Vector3& position, const Vector3& normal) {
        EffectManager* manager = EffectManager::instance();
        if (manager == nullptr) return;
        EffectSpawnParameters params;
        params.position = position;
        params.normal = normal;
        manager->spawn_effect_by_id(effect, params);
    };
    NetworkHandlers& network = registry.handlers<NetworkHandlers>();
    network.effect_number = [](const std::string& name) -> std::int32_t {
        const EffectManager* manager = EffectManager::instance();
        return manager != nullptr ? manager->find_effect_id(script::idstring(name)) : -1;
    };
    network.effect_name = [](std::int32_t number) -> std::string {
        const EffectManager* manager = EffectManager::instance();
        return manager != nullptr ? manager->effect_name(number).text() : std::string();
    };
    EffectHandlers& effects = registry.handlers<EffectHandlers>();
    effects.physics_hardware_active = &novodex::hardware_active;
    effects.physics_enabled = &novodex::is_enabled;
    EffectClasses::add_fluid_effects();
    EffectClasses::add_sound_effects();
    add_decal_effect_surfaces();
    EffectClasses::add_world_space_updaters();
    EffectClasses::add_novodex_updater();
    EffectClasses::add_game_visualizers();
    registry.add_class<DeflectionManager>();
    registry.add_class<EffectSurfaceParameters>();
    registry.add_class<EffectSurface>();
    add_scene_model_effect_surfaces(registry);
    // Surfaces their owner updates itself (the world's) are not the culling
    // manager's to update.
    registry.handlers<culling_manager::CullingHandlers>().effect_surface =
        [](Renderable& renderable) -> Animatable* {
        auto* surface = kind_cast<EffectSurface>(&renderable);
        return surface != nullptr && !surface->driven_by_owner ? surface : nullptr;
    };
    // Animation keys start their effects at their unit's point.
    registry.handlers<animation::TriggerHandlers>().spawn_effect =
        [](script::idstring effect, const Vector3& position, const Vector3& normal, const Vector3& velocity) {
            EffectManager* manager = EffectManager::instance();
            if (manager == nullptr) return;
            EffectSpawnParameters params;
            params.position = position;
            params.normal = normal;
            params.velocity = velocity;
            manager->spawn_effect(effect, params);
        };
    registry.add_libraries(&offer_effects_libraries);
    registry.add_subsystem<EffectsSubsystem>({Stage::effects}, {Phase::deflection, Phase::unload_deflection});
}

}  // namespace kvr
