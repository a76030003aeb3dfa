// The effect-physics library's registration (script/registry.h): the
// interface's class, which scripts see as the library "Novodex", the
// effect-physics subsystem, and the release of the cooked meshes when a
// level goes.
#pragma once

namespace kvr {

class Registry;

void register_physics_effects_types(Registry& registry);

}  // namespace kvr
