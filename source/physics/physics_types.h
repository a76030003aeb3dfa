// The physics library's registration (script/registry.h): the classes of
// the physics objects, Physic, Body and Phantom, which scripts see.
#pragma once

namespace kvr {

class Registry;

void register_physics_types(Registry& registry);

}  // namespace kvr
