// The effects library's registration (script/registry.h): its subsystem,
// and the effect services it offers the libraries below: effect indices and
// starts for the bodies' collision and water reactions (physics_handlers.h)
// and effect numbers for the network's RPC parameters (network_handlers.h).
#pragma once

namespace kvr {

class Registry;

void register_effects_types(Registry& registry);

}  // namespace kvr
