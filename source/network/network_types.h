// The network library's registration (script/registry.h): the network's
// member table and the network subsystem (network_subsystem.h), which offers
// the running network object as the library "Network"; the callers' member
// tables belong to the RPC definitions (rpc_caller.h).
#pragma once

namespace kvr {

class Registry;

void register_network_types(Registry& registry);

}  // namespace kvr
