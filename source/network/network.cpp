// The network object: construction, settings, and the frame step.
#include "network/network.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "network/game_packet_receipt.h"
#include "network/game_packets.h"
#include "network/network_handlers.h"
#include "network/rpc_caller.h"
#include "network/rpc_definitions.h"
#include "network/rpc_dispatcher.h"
#include "network/transmission_settings.h"
#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace kvr {

float network_now() { return TimerManager::instance().wall_running.time(); }

namespace {

using script::interned;

class ServerAlivePacket final : public IAmServerPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (Network* const network = Network::instance()) network->note_server_alive(connection.peer());
    }
};

class ClientAlivePacket final : public IAmClientPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (Network* const network = Network::instance()) network->note_client_alive(connection.peer());
    }
};

// Another program on this machine that sends from 127.0.0.1: here that
// address is this copy itself (its calls run at once), so answers to it
// never leave, the hand-shake never completes, and every call of it is
// refused. Said once.
void say_loopback_sender(const NetworkAddress& from, bool& said) {
    if (std::exchange(said, true)) return;
    network_log(
        "[Network] A datagram came from " + from.text() +
        ", another program on this machine: here 127.0.0.1 stands for this copy itself, so nothing can "
        "answer it and its calls are refused; that program should send to another address of the "
        "loopback device that this machine holds, such as 127.0.0.2 after \"ip addr add 127.0.0.2/32 "
        "dev lo\" (docs/network.md) (said once)");
}

bool begins_with(const UDPSocket::Datagram& datagram, std::uint8_t a, std::uint8_t b, std::int32_t least) {
    return datagram.length >= least && datagram.data[0] == a && datagram.data[1] == b;
}

}  // namespace

Network::Network()
    : last_announce_time(network_now()),
      socket_(std::make_unique<UDPSocket>()),
      definitions_(std::make_shared<RPCDefinitions>()),
      dispatcher_(std::make_unique<RPCDispatcher>(*definitions_)) {
    PacketDefinitions::install(definitions_.get());
    transmission_settings().reset();
}

Network::~Network() {
    socket_.reset();
    dispatcher_.reset();
    if (PacketDefinitions::current() == definitions_.get()) PacketDefinitions::install(nullptr);
    definitions_.reset();
    connections_.clear();
    client_records.clear();
    receiver = {};
}

void Network::load_settings(const std::string& file) {
    XMLParser parser;
    if (!parser.load_file(file)) {
        network_log("[Network] The network settings \"" + file +
                    "\" could not be read; no RPC messages exist.");
        return;
    }
    const XMLReadCheck check("Network");
    for (const XMLNode* child : parser.root.children()) {
        if (child == nullptr || child->kind() != XMLNode::element) continue;
        if (child->name_id() == interned<"rpc">()) {
            definitions_->load(*child);
        } else if (child->name_id() == interned<"gamespy">()) {
            if (matchmaking != nullptr) matchmaking->read_reporting_keys(*child);
            // The matchmaking's, which reads the file again and checks it.
            child->mark_tree_read();
        }
    }
    check.report(parser.root);
    if (matchmaking != nullptr) matchmaking->settings_loaded();
}

void Network::configure_simulation(float latency_min_ms, float latency_max_ms, float loss_percent,
                                   bool out_of_order) {
    socket_->set_latency(latency_min_ms, latency_max_ms);
    socket_->set_packet_loss(loss_percent);
    socket_->set_out_of_order(out_of_order);
}

void Network::update() {
    refresh_transmission_settings();
    dispatcher_->flush_pending();
    socket_->pump();
    announce_and_check_timeouts();
    dispatch_datagrams();
    drop_failed_connections();
    network_unit_layer().frame_step();
    spend_send_budget();
    socket_->pump();
}

void Network::refresh_transmission_settings() {
    TransmissionSettings& settings = transmission_settings();
    if (role == server_role) {
        const auto clients = static_cast<std::int32_t>(client_records.size());
        if (server_kbps > 0) {
            // Past a gigabit the settings' byte arithmetic would overflow.
            settings.compute(std::min(server_kbps, 1000000), clients);
            return;
        }
        // Without a rate of its own (0; one below 0 would send nothing) the
        // server sends at 10000 kbps, and its change thresholds and resend
        // allowance stay as a client's.
        const TransmissionSettings initial;
        settings.compute(10000, clients);
        settings.change_threshold_1 = initial.change_threshold_1;
        settings.change_threshold_2 = initial.change_threshold_2;
        settings.change_threshold_3 = initial.change_threshold_3;
        settings.resend_only_allowance = initial.resend_only_allowance;
    } else {
        settings.reset();
    }
}

void Network::dispatch_datagrams() {
    auto& queue = socket_->receive_queue();
    while (!queue.empty()) {
        // The record leaves the queue first: a receiver may pump the socket.
        const UDPSocket::Datagram datagram = std::move(queue.front());
        queue.pop_front();
        try {
            if (begins_with(datagram, 0xFE, 0xFD, 2)) {
                if (matchmaking != nullptr) {
                    matchmaking->handle_query_datagram(datagram.data.get(), datagram.length,
                                                       datagram.address);
                } else {
                    ++dropped_matchmaking_datagrams;
                }
            } else if (begins_with(datagram, 0xFD, 0xFC, 6)) {
                if (matchmaking != nullptr) {
                    matchmaking->handle_natneg_datagram(datagram.data.get(), datagram.length,
                                                        datagram.address);
                } else {
                    ++dropped_matchmaking_datagrams;
                }
            } else {
                if (datagram.address.is_loopback())
                    say_loopback_sender(datagram.address, loopback_sender_said_);
                const bool known = find_connection(datagram.address) != nullptr;
                Connection& connection = find_or_create_connection(datagram.address);
                if (!known) connection.mark_opened_by_peer();
                connection.receive(datagram.data.get(), static_cast<std::size_t>(datagram.length));
            }
        } catch (const UnpackError&) {
            // The rest of this datagram is lost; the queue goes on.
        }
    }
}

std::unique_ptr<Connection> Network::take_connection(const NetworkAddress& address) {
    const auto found = connections_.find(address);
    if (found == connections_.end()) return nullptr;
    std::unique_ptr<Connection> connection = std::move(found->second);
    connections_.erase(found);
    return connection;
}

void Network::drop_failed_connections() {
    std::vector<std::unique_ptr<Connection>> lost;
    // An unreachable peer may be restarting, or not up yet: its connection
    // keeps what it queued until it has been unreachable for its time-out.
    auto& reset = socket_->reset_addresses();
    while (!reset.empty()) {
        const NetworkAddress address = reset.back();
        reset.pop_back();
        if (Connection* const connection = find_connection(address)) connection->note_unreachable();
    }
    for (auto entry = connections_.begin(); entry != connections_.end();) {
        if (!entry->second || entry->second->is_stalled() || entry->second->unreachable_past_timeout()) {
            if (entry->second) lost.push_back(std::move(entry->second));
            entry = connections_.erase(entry);
        } else {
            ++entry;
        }
    }
    while (connections_.size() > max_connections) {
        // Connections that are no peer yet go first.
        auto idlest = connections_.end();
        bool idlest_peer = true;
        for (auto entry = connections_.begin(); entry != connections_.end(); ++entry) {
            const bool peer = is_peer(*entry->second);
            if (idlest == connections_.end() || (idlest_peer && !peer) ||
                (peer == idlest_peer && entry->second->idle_time() > idlest->second->idle_time())) {
                idlest = entry;
                idlest_peer = peer;
            }
        }
        lost.push_back(std::move(idlest->second));
        connections_.erase(idlest);
    }
    // A stranger that never answered the hand-shake was no peer: scripts
    // hear nothing of it going.
    for (std::unique_ptr<Connection>& connection : lost) {
        if (is_peer(*connection)) connection_lost(std::move(connection));
    }
}

void Network::spend_send_budget() {
    const std::int32_t rate = transmission_settings().send_rate;
    const float step = TimerManager::instance().wall.delta_time();
    // A long frame (a pause in a debugger) must not overflow the budget.
    const auto allowance = static_cast<std::int32_t>(
        std::clamp(static_cast<double>(rate) * step * 1000.0 * 0.125, -2.0e9, 2.0e9));
    const std::int32_t floor = -static_cast<std::int32_t>(static_cast<std::int64_t>(rate) * 1000 / 8);
    const std::int64_t most = std::min<std::int64_t>(static_cast<std::int64_t>(allowance) * 3, INT32_MAX);
    if (send_budget > most) {
        send_budget = static_cast<std::int32_t>(most);
    } else if (send_budget < floor) {
        send_budget = floor;
    }
    send_budget = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(send_budget) + allowance, INT32_MIN, INT32_MAX));
    if (send_budget > 0 && network_now() - last_send_tick_time > 0.016666668f) {
        last_send_tick_time = network_now();
        network_unit_layer().send_states();
        send_tick();
    }
}

void Network::send_tick() {
    // Flushing may report a lost peer to scripts, which may change the map:
    // walk a list of addresses.
    std::vector<NetworkAddress> addresses;
    addresses.reserve(connections_.size());
    for (const auto& [address, connection] : connections_) {
        if (role != server_role || find_client(address) == client_records.end()) addresses.push_back(address);
    }
    for (const NetworkAddress& address : addresses) {
        if (Connection* const connection = find_connection(address)) connection->flush();
    }
    if (role == server_role) pump_clients();
}

void Network::pump_clients() {
    socket_->byte_count = 0;
    std::vector<Connection*> clients;
    clients.reserve(client_records.size());
    for (const ClientRecord& record : client_records)
        clients.push_back(&find_or_create_connection(record.address));
    for (Connection* connection : clients) {
        connection->update();
        connection->flush_unreliable();
    }
    TransmissionSettings& settings = transmission_settings();
    std::int32_t allowance = settings.reliable_budget;
    std::size_t idle = 0;
    const auto count = static_cast<std::int32_t>(clients.size());
    while (allowance > 20 && idle < clients.size()) {
        settings.round_robin_position = (settings.round_robin_position + 1) % count;
        const std::int32_t before = socket_->byte_count;
        clients[static_cast<std::size_t>(settings.round_robin_position)]->send_reliable(allowance - 20);
        const std::int32_t growth = socket_->byte_count - before;
        if (growth == 0) {
            ++idle;
        } else {
            allowance -= growth;
            idle = 0;
        }
    }
    send_budget -= socket_->byte_count;
}

Connection& Network::find_or_create_connection(const NetworkAddress& address) {
    std::unique_ptr<Connection>& entry = connections_[address];
    if (!entry) entry = std::make_unique<Connection>(*this, address);
    return *entry;
}

Connection* Network::find_connection(const NetworkAddress& address) const {
    const auto found = connections_.find(address);
    return found == connections_.end() ? nullptr : found->second.get();
}

std::vector<Network::ClientRecord>::iterator Network::find_client(const NetworkAddress& address) {
    return std::find_if(client_records.begin(), client_records.end(),
                        [&](const ClientRecord& record) { return record.address == address; });
}

bool Network::is_client_address(const NetworkAddress& address) {
    return role == server_role && find_client(address) != client_records.end();
}

bool Network::is_server_address(const NetworkAddress& address) const {
    return role == client_role && address == server_address;
}

bool Network::is_peer(const Connection& connection) {
    return connection.confirmed() || !connection.opened_by_peer() || is_client_address(connection.peer()) ||
           is_server_address(connection.peer());
}

void Network::send_to_clients(Packet* packet) {
    const std::vector<ClientRecord> records = client_records;
    for (const ClientRecord& record : records) find_or_create_connection(record.address).send(packet);
}

void Network::send_to_clients_except(Packet* packet, const NetworkAddress& address) {
    const std::vector<ClientRecord> records = client_records;
    for (const ClientRecord& record : records) {
        if (!(record.address == address)) find_or_create_connection(record.address).send(packet);
    }
}

void Network::send_list_to_clients(const std::vector<Packet*>& packets) {
    const std::vector<ClientRecord> records = client_records;
    for (const ClientRecord& record : records) find_or_create_connection(record.address).send_list(packets);
}

void Network::queue_datagram(const NetworkAddress& to, const std::uint8_t* bytes, std::int32_t length) {
    socket_->queue_datagram(to, bytes, length);
}

Connection& Network::loopback_connection() { return find_or_create_connection(NetworkAddress::loopback(0)); }

Packet* Network::make_packet(std::int32_t type) {
    switch (type) {
        case 4:
        case 5:
        case 6:
            return make_rpc_packet(type);
        case 16:
            return new ServerAlivePacket;
        case 17:
            return new ClientAlivePacket;
        default:
            if (Packet* const packet = make_received_unit_packet(type)) return packet;
            return ConnectionHost::make_packet(type);
    }
}

RPCCaller* Network::make_caller() { return new RPCCaller(definitions_, true); }
RPCCaller* Network::make_caller(const NetworkAddress& peer) {
    return new RPCCaller(definitions_, peer, true);
}

}  // namespace kvr
