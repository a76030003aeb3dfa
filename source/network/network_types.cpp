#include "network/network_types.h"

#include "network/network.h"
#include "network/network_subsystem.h"
#include "script/interned_name.h"
#include "script/registry.h"

namespace kvr {

void register_network_types(Registry& registry) {
    registry.add_class<Network>();
    // The names the network compares, interned once.
    script::interned<"rpc">();
    script::interned<"gamespy">();
    script::interned<"lost_server">();
    script::interned<"lost_client">();
    script::interned<"lost_peer">();
    registry.add_subsystem<NetworkSubsystem>({Stage::network}, {Phase::network, Phase::deferred_release});
}

}  // namespace kvr
