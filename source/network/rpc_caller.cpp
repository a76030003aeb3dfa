#include "network/rpc_caller.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include "network/network.h"
#include "network/rpc_definitions.h"
#include "network/rpc_dispatcher.h"
#include "network/unpack_error.h"
#include "script/script_error.h"
#include "script/script_warning.h"

namespace kvr {

using script::ArgumentList;
using script::ScriptValue;

RPCCaller::RPCCaller(std::shared_ptr<RPCDefinitions> definitions, bool owned)
    : owned_by_scripts(owned), definitions_(std::move(definitions)) {
    // The member table holds the messages declared by now.
    definitions_->caller_members();
}

RPCCaller::RPCCaller(std::shared_ptr<RPCDefinitions> definitions, const NetworkAddress& peer, bool owned)
    : RPCCaller(std::move(definitions), owned) {
    peers.push_back(peer);
}

RPCCaller::~RPCCaller() = default;

script::MemberSet& RPCCaller::member_set() { return definitions_->caller_members(); }

void RPCCaller::remove_peers_of(const RPCCaller& other) {
    for (const NetworkAddress& address : other.peers) {
        const auto found = std::find(peers.begin(), peers.end(), address);
        if (found != peers.end()) peers.erase(found);
    }
}

ScriptValue RPCCaller::send_message(int message, const ArgumentList& arguments) {
    if (message < 0 || message >= definitions_->message_count()) return {};
    const RPCMessageDefinition& definition = definitions_->messages()[static_cast<std::size_t>(message)];
    if (arguments.size() != definition.params.size()) {
        throw script::TSError("[RPC] " + definition.name.text() + " takes " +
                              std::to_string(definition.params.size()) + " arguments, not " +
                              std::to_string(arguments.size()) + ".");
    }
    // A number outside its declared range travels as the nearest end of it,
    // and a text the wire cannot carry whole is not sent: both said at the
    // calling line, once for each argument there (a call made every frame
    // says it once).
    bool refused = false;
    for (const PlacedValueNote& placed : definitions_->argument_notes(message, arguments)) {
        refused = refused || placed.note.refused;
        const std::string where = script::calling_position();
        static std::set<std::string> said;
        if (said.insert(where + "\n" + definition.name.text() + "\n" + placed.place).second)
            script::warn("RPC", definition.name.text() + ": " + placed.place + " " + placed.note.text, where);
    }
    if (refused) return {};
    Network* const network = Network::instance();
    if (network == nullptr || peers.empty()) return {};
    Ref<RPCParentPacket> packet;
    try {
        packet = make_rpc_call(definition.delivery, message, arguments);
    } catch (const TextTooLong& error) {
        // The writer's own refusal, for a text the notes above missed.
        script::warn("RPC", definition.name.text() + ": " + error.what() + "; the message is not sent");
        return {};
    } catch (const std::logic_error&) {
        // The bit writer's capacity: larger than any datagram.
        packet = nullptr;
    } catch (const RPCStatsblockError& error) {
        // The calling script's block: its error, with its place, not one
        // that leaves the script machine unnamed.
        throw script::TSError(error.what());
    }
    if (!packet || !Connection::fits_datagram(*packet)) {
        throw script::TSError("[RPC] The arguments of " + definition.name.text() +
                              " do not fit in a datagram.");
    }
    // A copy: a loopback call runs scripts before the other peers' turns.
    const std::vector<NetworkAddress> destinations = peers;
    for (const NetworkAddress& address : destinations) {
        Connection& connection = network->find_or_create_connection(address);
        if (connection.declarations_differ()) {
            // It would run the call as another message.
            const std::string where = script::calling_position();
            static std::set<std::string> said;
            if (said.insert(where + "\n" + address.text()).second)
                script::warn("RPC",
                             definition.name.text() + ": " + address.text() +
                                 " declares other remote calls than this copy (its network settings "
                                 "differ), so it is sent nothing",
                             where);
            continue;
        }
        connection.send(packet.get());
    }
    return {};
}

const NetworkAddress* RPCCaller::peer(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= peers.size()) return nullptr;
    return &peers[static_cast<std::size_t>(index)];
}

RPCCaller* RPCCaller::peer_at_index(int index) const {
    const NetworkAddress* const address = peer(index);
    return address != nullptr ? new RPCCaller(definitions_, *address, true) : nullptr;
}

std::string RPCCaller::ip_at_index(int index) const {
    const NetworkAddress* const address = peer(index);
    return address != nullptr ? address->text() : std::string();
}

std::string RPCCaller::name_at_index(int index) const {
    const NetworkAddress* const address = peer(index);
    return address != nullptr ? address->host_name() : std::string();
}

std::string RPCCaller::to_string() const {
    std::string text;
    for (const NetworkAddress& address : peers) {
        if (!text.empty()) text += ", ";
        text += address.text();
    }
    return text;
}

int RPCCaller::ping_at_index(int index) const {
    const NetworkAddress* const address = peer(index);
    Network* const network = Network::instance();
    if (address == nullptr || network == nullptr) return 0;
    return network->find_or_create_connection(*address).average_ping();
}

bool RPCCaller::less(const script::LibraryHelper& other) const {
    if (!other.is_a(class_id)) return LibraryHelper::less(other);
    const auto& them = static_cast<const RPCCaller&>(other).peers;
    if (peers.size() != them.size()) return peers.size() < them.size();
    for (std::size_t i = 0; i < peers.size(); ++i) {
        if (peers[i] < them[i]) return true;
        if (them[i] < peers[i]) return false;
    }
    return false;
}

void RPCCaller::on_unregistered() {
    if (owned_by_scripts) delete this;
}

}  // namespace kvr
