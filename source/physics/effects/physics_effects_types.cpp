#include "physics/effects/physics_effects_types.h"

#include "physics/effects/effect_physics_subsystem.h"
#include "physics/effects/novodex_interface.h"
#include "physics/effects/novodex_particle_world.h"
#include "scene/scene_handlers.h"
#include "script/registry.h"

namespace kvr {

void register_physics_effects_types(Registry& registry) {
    registry.add_class<NovodexInterface>();
    registry.add_subsystem<EffectPhysicsSubsystem>({Stage::effect_physics}, {Phase::effect_physics});
    // Particle worlds' "havok" shape: the units fill it.
    registry.handlers<NovodexHandlers>();
    // The cooked meshes are keyed by the level's shapes, which go with it.
    registry.handlers<SceneHandlers>().level_unloaded.push_back([] {
        if (novodex::is_enabled()) NovodexInterface::instance()->release_meshes();
    });
}

}  // namespace kvr
