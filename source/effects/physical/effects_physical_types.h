// Registration of the physics-effect library (see start_up.h).
#pragma once

namespace kvr {

class Registry;

// Installs the World's physics-effect creator and fills the World's
// physics-effect script hooks, the network's effect numbers and the
// animation events that play physics effects.
void register_effects_physical_types(Registry& registry);

}  // namespace kvr
