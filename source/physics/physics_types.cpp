#include "physics/physics_types.h"

#include "physics/physic.h"
#include "physics/physics_subsystem.h"
#include "script/registry.h"

namespace kvr {

void register_physics_types(Registry& registry) {
    registry.add_class<Physic>();
    registry.add_class<Body>();
    registry.add_class<Phantom>();
    registry.add_subsystem<PhysicsSubsystem>({Stage::body_templates});
}

}  // namespace kvr
