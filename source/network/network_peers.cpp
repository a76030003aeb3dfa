// The network's peers: roles, client records, peer groups, the hand-shake
// text, announcements, time-outs and lost connections; and the script
// members that act on them.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "network/game_packets.h"
#include "network/host_lookup.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/rpc_caller.h"
#include "network/rpc_dispatcher.h"
#include "network/system_socket.h"
#include "network/unpack_error.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "script/script_warning.h"
#include "script/variant.h"
#include "utility/system/system_host.h"
#include "utility/text/number_reader.h"

namespace kvr {
namespace {

using script::interned;
using script::ScriptValue;
using script::Variant;

// The first peer of a group that must hold one.
const NetworkAddress* first_peer(const RPCCaller* group) {
    return group != nullptr && !group->peers.empty() ? &group->peers.front() : nullptr;
}

// The port after a host name's colon: wholly a number from 0 to 65535;
// anything else is said and reads as 0, as a name without a port does.
std::uint16_t port_of(const std::string& text) {
    constexpr NumberRange<std::int32_t> ports{0, 65535};
    const NumberReading<std::int32_t> port = read_int32_number(text, ports);
    if (port) return static_cast<std::uint16_t>(port.value);
    script::warn("Network", "handshake: the port \"" + text + "\" " + number_fault_text(port, ports) +
                                "; it reads as 0");
    return 0;
}

// A port a script passes as a number: 0 to 65535. Cut to 16 bits it would
// name another port, and -1 is the socket's mark of none; so anything else
// is said, with what becomes of it, and gives no port.
std::optional<std::uint16_t> port_argument(const char* member, std::int64_t port, const char* outcome) {
    if (port >= 0 && port <= 65535) return static_cast<std::uint16_t>(port);
    script::warn("Network", std::string(member) + ": the port " + std::to_string(port) +
                                " is outside 0 to 65535; " + outcome);
    return std::nullopt;
}

std::string trimmed(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Two copies on one machine: 127.0.0.1 stands for this copy itself (its
// calls run here, at once), and another address of the loopback reaches
// the other copy only when this machine sends from it too; otherwise the
// other copy sees 127.0.0.1, takes it for itself, and cannot answer.
void say_loopback_limits(const NetworkAddress& address) {
    if (address.address[0] != 127) return;
    if (address.is_loopback()) {
        if (address.port() != 0)
            script::warn("Network",
                         "handshake: " + address.text() +
                             " is this copy itself: calls to 127.0.0.1 run here, at once, and reach no "
                             "other program (another copy on this machine is reached at another "
                             "address of the loopback device; see docs/network.md)");
        return;
    }
    const std::optional<NetworkAddress> source = platform::source_address_for(address);
    if (source && source->is_loopback())
        script::warn(
            "Network",
            "handshake: this machine sends to " + address.text() +
                " from 127.0.0.1, which the copy there takes for itself, so it cannot answer; give the "
                "loopback device the address first (as root: ip addr add " +
                std::to_string(address.address[0]) + "." + std::to_string(address.address[1]) + "." +
                std::to_string(address.address[2]) + "." + std::to_string(address.address[3]) +
                "/32 dev lo)");
}

// Fake clients are told apart by a 16-bit field that holds their number
// plus one: past this many, a new one would share a listed one's address.
constexpr std::int32_t most_fake_clients = 65534;

// Silent while the time-out is younger than itself, then after that much
// silence.
bool timed_out(const Connection& connection, float last_heard, float now) {
    const auto timeout = static_cast<float>(connection.timeout());
    return now - last_heard > timeout && now > connection.timeout_set_at() + timeout;
}

}  // namespace

// --- Roles and client records

void Network::bind(int port, ScriptValue new_receiver) {
    if (port_argument("bind", port, "the socket stays as it is")) socket_->bind(port);
    set_receiver({}, std::move(new_receiver));
}

void Network::unbind() {
    socket_->unbind();
    receiver = {};
    dispatcher_->default_receiver = {};
}

void Network::set_receiver(script::idstring name, ScriptValue new_receiver) {
    if (name == script::idstring()) {
        receiver = new_receiver;
        dispatcher_->default_receiver = std::move(new_receiver);
    } else {
        dispatcher_->named_receivers[name] = std::move(new_receiver);
    }
}

void Network::set_server(bool replicate) {
    role = server_role;
    replicate_units = replicate;
    client_records.clear();
}

void Network::set_client(RPCCaller* server_group, bool replicate) {
    const NetworkAddress* const address = first_peer(server_group);
    if (address == nullptr) return;
    role = client_role;
    replicate_units = replicate;
    server_address = *address;
    server_last_heard = network_now();
}

void Network::add_client(RPCCaller* client) {
    const NetworkAddress* const address = first_peer(client);
    if (role != server_role || address == nullptr) return;
    client_records.push_back({*address, network_now()});
    find_or_create_connection(*address);
}

void Network::add_fake_clients(int count, bool send_save_game) {
    for (int i = 0; i < count; ++i) {
        if (fake_client_counter >= most_fake_clients) {
            script::warn("Network", "add_fake_clients: there can be no more than " +
                                        std::to_string(most_fake_clients) + " fake clients; " +
                                        std::to_string(count - i) + " are not added");
            return;
        }
        ++fake_client_counter;
        if (role != server_role) return;
        const NetworkAddress address = NetworkAddress::fake(static_cast<std::uint16_t>(fake_client_counter));
        client_records.push_back({address, 0.0f});
        Connection& connection = find_or_create_connection(address);
        if (send_save_game) network_unit_layer().send_world(connection);
    }
}

void Network::remove_client(RPCCaller* client) {
    const NetworkAddress* const address = first_peer(client);
    if (role != server_role || address == nullptr) return;
    const auto found = find_client(*address);
    if (found != client_records.end()) client_records.erase(found);
}

void Network::drop_in(RPCCaller* client) {
    const NetworkAddress* const address = first_peer(client);
    if (address == nullptr || !is_client_address(*address)) return;
    network_unit_layer().send_world(find_or_create_connection(*address));
}

// --- Peer groups

RPCCaller* Network::handshake(const script::ArgumentList& arguments) {
    const Variant host_argument(arguments, 0);
    const std::string& given = host_argument.as_string();
    const std::string text = trimmed(given);
    // The network speaks IPv4: an IPv6 address ("[::1]:5000", "fe80::1")
    // would read as a host "[" and a port.
    if (text.starts_with('[') || std::count(text.begin(), text.end(), ':') > 1) {
        script::warn("Network",
                     "handshake: \"" + given +
                         "\" is an IPv6 address; the network speaks IPv4 only (a.b.c.d:port or a host "
                         "name), so it answers void");
        return nullptr;
    }
    std::string host = text;
    std::uint16_t port = 0;
    if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        host = trimmed(text.substr(0, colon));
        port = port_of(text.substr(colon + 1));
    }
    if (arguments.size() > 1)
        port = port_argument("handshake", Variant(arguments, 1).as_integer(), "it reads as 0").value_or(0);
    // Off the frame: a resolver that never answers holds it up half a second
    // at most, and is said.
    const HostLookup lookup = lookup_host(host, port);
    if (lookup.status == HostLookup::Status::pending) {
        script::warn("Network", "handshake: the host \"" + host + "\" was not resolved within " +
                                    std::to_string(frame_lookup_wait.count()) +
                                    " ms (the name server is slow or unreachable); it answers void, and the "
                                    "look-up goes on: a handshake with the name later takes its answer");
        return nullptr;
    }
    if (lookup.status == HostLookup::Status::not_found) {
        script::warn("Network",
                     "handshake: the host \"" + host +
                         "\" has no IPv4 address (no such name, or the resolver cannot be reached); it "
                         "answers void");
        return nullptr;
    }
    const NetworkAddress& address = lookup.address;
    if (address.port() == 0 && address.address == std::array<std::uint8_t, 4>{}) return nullptr;
    say_loopback_limits(address);
    return make_caller(address);
}

std::string Network::hostname() const {
    std::string name = platform::computer_name();
    if (name.size() > 255) name.resize(255);
    return name;
}

void Network::send_debug_string(RPCCaller* peers, std::string text) {
    if (peers == nullptr) return;
    // Cut to its length modulo 256 it would arrive as another text.
    if (text.size() > max_text_bytes) {
        script::warn("Network", "send_debug_string: " + std::string(TextTooLong(text.size()).what()) +
                                    "; it is not sent");
        return;
    }
    const std::vector<NetworkAddress> addresses = peers->peers;
    for (const NetworkAddress& address : addresses) {
        find_or_create_connection(address).send(new DebugStringPacket(text));
    }
}

RPCCaller* Network::broadcast(int port) {
    return make_caller(
        NetworkAddress::broadcast(port_argument("broadcast", port, "it reads as 0").value_or(0)));
}

RPCCaller* Network::clients() {
    RPCCaller* const group = make_caller();
    if (role == server_role) {
        for (const ClientRecord& record : client_records) group->add_peer(record.address);
    }
    return group;
}

RPCCaller* Network::server() {
    if (role == server_role) return self();
    if (role == client_role) return make_caller(server_address);
    return make_caller();
}

RPCCaller* Network::self() { return make_caller(NetworkAddress::loopback(0)); }

RPCCaller* Network::all() {
    if (role == disconnected) return self();
    RPCCaller* const group = clients();
    if (role == server_role) group->add_peer(NetworkAddress::loopback(0));
    return group;
}

RPCCaller* Network::clients_except(RPCCaller* peers) {
    RPCCaller* const group = clients();
    if (peers != nullptr) group->remove_peers_of(*peers);
    return group;
}

RPCCaller* Network::all_except(RPCCaller* peers) {
    RPCCaller* const group = all();
    if (peers != nullptr) group->remove_peers_of(*peers);
    return group;
}

// --- The unit members, through the unit layer

ScriptValue Network::spawn_unit_on_client(RPCCaller* client, script::idstring type, Vector3 position,
                                          GQuat rotation) {
    const NetworkAddress* const address = first_peer(client);
    if (address == nullptr || !is_client_address(*address)) return {};
    return network_unit_layer().spawn_unit_on_client(find_or_create_connection(*address), type, position,
                                                     rotation);
}

void Network::detach_unit(ScriptValue unit) { network_unit_layer().detach_unit(unit); }

RPCCaller* Network::owner(ScriptValue unit) {
    if (role != server_role) return nullptr;
    return make_caller(network_unit_layer().owner(unit));
}

float Network::time_since_position_ack() const {
    const float since = network_unit_layer().position_wait_since();
    return since == 0.0f ? 0.0f : TimerManager::instance().wall.time() - since;
}

// --- Time-outs

void Network::set_timeout(RPCCaller* peers, int seconds) {
    if (peers == nullptr) return;
    const std::vector<NetworkAddress> addresses = peers->peers;
    for (const NetworkAddress& address : addresses) find_or_create_connection(address).set_timeout(seconds);
}

void Network::reset_all_timeouts(int seconds) {
    for (auto& [address, connection] : connections_) connection->set_timeout(seconds);
}

void Network::note_server_alive(const NetworkAddress& address) {
    if (is_server_address(address)) server_last_heard = network_now();
}

void Network::receive_save_game_segment(std::int32_t id, std::int32_t total, std::int32_t index,
                                        const std::uint8_t* bytes, std::int32_t length) {
    // No segment could complete a transfer of no bytes, nor one of more
    // segments than a signed 16-bit index reaches: nothing is allocated for
    // either.
    constexpr std::int32_t most = 32768 * SaveGameSegmentPacket::segment_size;
    if (total <= 0 || total > most) return;
    SaveGameReception& reception = save_game_reception;
    if (id != reception.transfer_id || total != reception.total_size) {
        reception = {id, total, std::vector<std::uint8_t>(static_cast<std::size_t>(total)),
                     std::vector<std::uint8_t>(static_cast<std::size_t>(SaveGameSegmentPacket::segment_count(total))),
                     0};
    }
    const auto segments = static_cast<std::int32_t>(reception.received.size());
    if (index < 0 || index >= segments || reception.received[static_cast<std::size_t>(index)] != 0) return;
    const std::int32_t offset = index * SaveGameSegmentPacket::segment_size;
    length = std::clamp(length, 0, total - offset);
    std::copy(bytes, bytes + length, reception.buffer.begin() + offset);
    reception.received[static_cast<std::size_t>(index)] = 1;
    if (++reception.received_count < segments) return;
    // A world the loader refused is no world received: the server is not
    // told so, and the reception stays whole until another transfer.
    if (!network_unit_layer().load_world(reception.buffer.data(), total)) return;
    save_game_reception = {};
    server_connection().send(new SaveGameReceivedPacket);
}

void Network::note_client_alive(const NetworkAddress& address) {
    if (role != server_role) return;
    const auto found = find_client(address);
    if (found != client_records.end()) found->last_heard = network_now();
}

void Network::announce_and_check_timeouts() {
    if (role == disconnected) return;
    const float now = network_now();
    if (now - last_announce_time <= 2.0f) return;
    last_announce_time = now;
    if (role == client_role) {
        server_connection().send(new IAmClientPacket);
        if (timed_out(server_connection(), server_last_heard, now)) {
            std::unique_ptr<Connection> lost = take_connection(server_address);
            server_last_heard = now;
            connection_lost(std::move(lost));
        }
        return;
    }
    send_to_clients(new IAmServerPacket);
    // By position: the receiver may change the records while it hears of a
    // lost client.
    std::size_t i = 0;
    while (i < client_records.size()) {
        const NetworkAddress address = client_records[i].address;
        if (address.is_fake() ||
            !timed_out(find_or_create_connection(address), client_records[i].last_heard, now)) {
            ++i;
            continue;
        }
        std::unique_ptr<Connection> lost = take_connection(address);
        connection_lost(std::move(lost));
        // Records are only removed meanwhile (added ones go behind): the lost
        // client's record is at its place or before it, and the walk goes on
        // behind it; when it was removed, the records behind it moved up.
        std::size_t at = std::min(i + 1, client_records.size());
        while (at > 0 && !(client_records[at - 1].address == address)) --at;
        if (at > 0) {
            client_records[at - 1].last_heard = now;
            i = at;
        } else {
            i = std::min(i, client_records.size());
        }
    }
}

void Network::connection_lost(std::unique_ptr<Connection> connection) {
    if (!connection) return;
    const NetworkAddress address = connection->peer();
    script::idstring event = interned<"lost_peer">();
    if (role == client_role && address == server_address) {
        event = interned<"lost_server">();
    } else if (is_client_address(address)) {
        // Every record of the address goes on with a fresh connection.
        find_or_create_connection(address);
        event = interned<"lost_client">();
    }
    const ScriptValue listener = receiver;
    if (listener.to_bool()) {
        const ScriptValue method = listener.get_member(event, false);
        if (method.to_bool()) {
            script::ArgumentList arguments{ScriptValue::from_object(make_caller(address))};
            // The connection goes even when the receiver fails.
            std::unique_ptr<Connection> gone = std::move(connection);
            method.call(arguments);
        }
    }
}

}  // namespace kvr
