// The RPC dispatcher: runs received remote calls on script receivers.
//
// A call names its message by number; the message's declaration (never the
// wire) gives the method's name, its parameters and its direction check.
// dispatch drops the call, and counts it in dropped_calls, when the number
// is not declared, when the direction check refuses the sender (client to
// server: only from a client of this server or from 127.0.0.1; server to
// client: only from this client's server or from 127.0.0.1), when the
// named receiver is not set, or when the receiver has no method of the
// message's name. Otherwise the method is called with the arguments and an
// RPCCaller of the sender appended; its errors come out of dispatch.
// Each of those drops is said in the network's log the first time for its
// message's name and reason (undeclared numbers: once in all), with the message's
// name, the sender and why; later ones only count, so a flood of refused
// calls cannot fill the log.
//
// Reliable and ordered calls that arrive before a default receiver is set
// wait (at most max_pending; more are dropped and counted) and are
// delivered by the first flush_pending after it is set; unreliable ones are
// dropped.
//
// Received packets (make_rpc_packet) decode their arguments by the
// declaration when they are delivered, then dispatch; a call whose stats
// block cannot be decoded is dropped with a line in the network's log.
// make_rpc_call builds a call to send; the same object, handed to the
// loopback connection, dispatches the script's own arguments at once.
//
// Owned by the network object. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "network/network_address.h"
#include "script/script_value.h"
#include "utility/text/idstring.h"

namespace kvr {

class Connection;
class Packet;
class RPCDefinitions;
class RPCParentPacket;

class RPCDispatcher {
public:
    static constexpr std::size_t max_pending = 1024;

    struct PendingCall {
        std::int32_t message = -1;
        script::ArgumentList arguments;
        NetworkAddress sender;
    };

    explicit RPCDispatcher(const RPCDefinitions& definitions) : definitions_(definitions) {}

    void dispatch(std::int32_t message, const script::ArgumentList& arguments, const NetworkAddress& sender);
    void flush_pending();
    // The packet's call, decoded when it came from the wire.
    void receive(RPCParentPacket& packet, const Connection& from);

    script::ScriptValue default_receiver;
    std::map<script::idstring, script::ScriptValue> named_receivers;
    std::vector<PendingCall> pending;
    std::int32_t dropped_calls = 0;

private:
    enum class Drop { undeclared, refused, no_receiver, no_method };

    bool accepts(std::int32_t check, const NetworkAddress& sender) const;
    // Counts the dropped call and says it once per message and reason.
    void drop(std::int32_t message, Drop why, const NetworkAddress& sender);

    const RPCDefinitions& definitions_;
    std::set<std::pair<script::idstring, Drop>> said_;
};

// An empty received RPC packet of type 4, 5 or 6; null for another type.
Packet* make_rpc_packet(std::int32_t type);
// A call to send, by the message's delivery; encoding errors propagate.
RPCParentPacket* make_rpc_call(std::int32_t delivery, std::int32_t message, script::ArgumentList arguments);

}  // namespace kvr
