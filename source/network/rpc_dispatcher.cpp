#include "network/rpc_dispatcher.h"

#include <exception>
#include <string>
#include <utility>

#include "network/connection.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/rpc_caller.h"
#include "network/rpc_definitions.h"
#include "network/rpc_packets.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;

// An RPC packet that hands its call to the network's dispatcher on receipt.
template <class Base>
class DispatchedCall final : public Base {
public:
    using Base::Base;
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (Network* const network = Network::instance()) network->dispatcher().receive(*this, connection);
    }
};

}  // namespace

Packet* make_rpc_packet(std::int32_t type) {
    switch (type) {
        case 4:
            return new DispatchedCall<RPCUnreliablePacket>;
        case 5:
            return new DispatchedCall<RPCReliablePacket>;
        case 6:
            return new DispatchedCall<RPCOrderedPacket>;
        default:
            return nullptr;
    }
}

RPCParentPacket* make_rpc_call(std::int32_t delivery, std::int32_t message, ArgumentList arguments) {
    RPCParentPacket* packet = nullptr;
    switch (delivery) {
        case delivery_unreliable:
            packet = new DispatchedCall<RPCUnreliablePacket>(message, std::move(arguments));
            break;
        case delivery_reliable:
            packet = new DispatchedCall<RPCReliablePacket>(message, std::move(arguments));
            break;
        default:
            packet = new DispatchedCall<RPCOrderedPacket>(message, std::move(arguments));
            break;
    }
    // Whole, and listed for release, before its encoding may fail.
    packet->serialize();
    return packet;
}

void RPCDispatcher::receive(RPCParentPacket& packet, const Connection& from) {
    if (packet.arguments.empty() && packet.message >= 0 && packet.message < definitions_.message_count()) {
        // A call from the wire: its bytes were measured by the same
        // declaration, so they decode whole.
        try {
            BitReader reader(packet.stored.data(), packet.stored.size());
            packet.arguments = definitions_.read_arguments(reader, packet.message);
        } catch (const UnpackError&) {
            throw;
        } catch (const std::exception& error) {
            ++dropped_calls;
            network_log(std::string("[RPC] A call from ") + from.peer().text() +
                        " was dropped: " + error.what());
            return;
        }
    }
    dispatch(packet.message, packet.arguments, from.peer());
}

bool RPCDispatcher::accepts(std::int32_t check, const NetworkAddress& sender) const {
    if (check == 0 || sender.is_loopback()) return true;
    Network* const network = Network::instance();
    if (network == nullptr) return false;
    if (check == 1) return network->is_client_address(sender);
    if (check == 2) return network->is_server_address(sender);
    return true;
}

void RPCDispatcher::drop(std::int32_t message, Drop why, const NetworkAddress& sender) {
    ++dropped_calls;
    // Once per message name and reason: a peer that sends a refused call
    // every frame must not fill the log.
    const bool declared = why != Drop::undeclared;
    const script::idstring key =
        declared ? definitions_.messages()[static_cast<std::size_t>(message)].name : script::idstring();
    if (!said_.insert({key, why}).second) return;
    if (!declared) {
        network_log("[RPC] A call from " + sender.text() + " was dropped: it names message " +
                    std::to_string(message) + ", which is not declared (said once)");
        return;
    }
    const RPCMessageDefinition& definition = definitions_.messages()[static_cast<std::size_t>(message)];
    const std::string name = definition.name.text();
    std::string reason;
    switch (why) {
        case Drop::refused:
            reason = definition.check == 1
                         ? "its check \"client_to_server\" takes calls only from a client of this server"
                         : "its check \"server_to_client\" takes calls only from this client's server";
            break;
        case Drop::no_receiver:
            reason = "no receiver \"" + definition.receiver.text() + "\" is set (Network.set_receiver)";
            break;
        default:
            reason = "its receiver has no method \"" + name + "\"";
            break;
    }
    network_log("[RPC] A call of \"" + name + "\" from " + sender.text() + " was dropped: " + reason + " (said once)");
}

void RPCDispatcher::dispatch(std::int32_t message, const ArgumentList& arguments,
                             const NetworkAddress& sender) {
    if (message < 0 || message >= definitions_.message_count()) {
        // One line for all undeclared numbers: a peer could send them all.
        drop(message, Drop::undeclared, sender);
        return;
    }
    const RPCMessageDefinition& definition = definitions_.messages()[static_cast<std::size_t>(message)];
    if (!default_receiver.to_bool()) {
        if (definition.delivery == delivery_unreliable || pending.size() >= max_pending) {
            ++dropped_calls;
            return;
        }
        pending.push_back({message, arguments, sender});
        return;
    }
    if (!accepts(definition.check, sender)) {
        drop(message, Drop::refused, sender);
        return;
    }
    // A copy: the method may set another receiver while it runs.
    const ScriptValue receiver =
        definition.receiver == script::idstring() ? default_receiver : named_receivers[definition.receiver];
    if (!receiver.to_bool()) {
        drop(message, Drop::no_receiver, sender);
        return;
    }
    const ScriptValue method = receiver.get_member(definition.name, false);
    if (!method.to_bool()) {
        drop(message, Drop::no_method, sender);
        return;
    }
    Network* const network = Network::instance();
    if (network == nullptr) return;
    ArgumentList call = arguments;
    call.push_back(ScriptValue::from_object(network->make_caller(sender)));
    method.call(call);
}

void RPCDispatcher::flush_pending() {
    if (pending.empty() || !default_receiver.to_bool()) return;
    std::vector<PendingCall> calls = std::move(pending);
    pending.clear();
    for (const PendingCall& call : calls) dispatch(call.message, call.arguments, call.sender);
}

}  // namespace kvr
