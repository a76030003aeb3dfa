#include "physics/effects/physics_effects_types.h"

#include "physics/effects/effect_physics_subsystem.h"
#include "physics/effects/novodex_interface.h"
#include "script/registry.h"

namespace kvr {

void register_physics_effects_types(Registry& registry) {
    registry.add_class<NovodexInterface>();
    registry.add_subsystem<EffectPhysicsSubsystem>({Stage::effect_physics}, {Phase::effect_physics});
}

}  // namespace kvr
