// The network library's registration (script/registry.h): the network's
// member table. The library "Network" is the running network object, which
// the application offers; the callers' member tables belong to the RPC
// definitions (rpc_caller.h).
#pragma once

namespace kvr {

class Registry;

void register_network_types(Registry& registry);

}  // namespace kvr
