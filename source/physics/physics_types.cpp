#include "physics/physics_types.h"

#include "physics/physic.h"
#include "script/registry.h"

namespace kvr {

void register_physics_types(Registry& registry) {
    registry.add_class<Physic>();
    registry.add_class<Body>();
    registry.add_class<Phantom>();
}

}  // namespace kvr
