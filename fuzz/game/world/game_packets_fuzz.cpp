// Any bytes as game packets arriving at a network whose unit layer is the
// network unit registry: the first byte picks the role (odd: server, even:
// client, both replicating units), then each packet is a type byte, a
// length byte and that many body bytes, decoded as the type's packet and
// received from the peer the role listens to (every fourth from a stranger).
// Reads that run out end with UnpackError, packets refused for what they
// hold (an unknown RPC message or stats block, a number that is not
// finite) with PacketError, as the connection takes them; nothing crashes,
// no unit appears
// without a world, and a save game being received never holds more than a
// signed 16-bit segment index reaches. Each input ends as a frame does
// (a send, the peers' connections dropped), so a long run stays flat.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "application/start_up.h"
#include "game/world/network_unit_registry.h"
#include "network/connection.h"
#include "network/game_packets.h"
#include "network/network.h"
#include "network/reference_counted.h"
#include "network/udp_socket.h"
#include "network/unpack_error.h"

namespace fuzz::game_packets {

namespace {

// The game's own packet types; the transport's and the remote calls have
// targets of their own.
bool is_game_packet(std::int32_t type) {
    return (type >= 7 && type <= 14) || (type >= 16 && type <= 21) || type == 24 || type == 25;
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
    kvr::start_up<kvr::StartUpLibrary::game_world>();
    static kvr::Network network;  // its socket stays unbound
    if (size == 0) return 0;
    const kvr::NetworkAddress peer = kvr::NetworkAddress::make(10, 0, 0, 4, 7000);
    const kvr::NetworkAddress stranger = kvr::NetworkAddress::make(10, 0, 0, 5, 7000);
    if (data[0] % 2 != 0) {
        network.set_server(true);
        network.client_records.push_back({peer, 0.0f});
    } else {
        network.role = kvr::Network::client_role;
        network.replicate_units = true;
        network.server_address = peer;
    }
    std::size_t position = 1;
    int count = 0;
    while (position + 2 <= size) {
        const std::int32_t type = data[position] % (kvr::last_packet_type + 1);
        std::size_t length = data[position + 1];
        position += 2;
        if (length == 255 && position < size) length += std::size_t{data[position++]} * 8;
        if (length > size - position) length = size - position;
        if (is_game_packet(type)) {
            kvr::Packet* const packet = network.make_packet(type);
            kvr::PacketReader reader(data + position, length);
            kvr::Connection& from = network.find_or_create_connection(++count % 4 == 0 ? stranger : peer);
            try {
                packet->read(reader);
                packet->on_receive(from, kvr::TransmissionDetails{static_cast<std::uint16_t>(count), 0, 0});
            } catch (const kvr::UnpackError&) {
            } catch (const kvr::PacketError&) {
            }
        }
        position += length;
    }
    if (!kvr::NetworkUnitRegistry::instance().units_by_id().empty()) std::abort();
    if (network.save_game_reception.buffer.size() > std::size_t{32768} * 1300) std::abort();
    // The input ends as a frame does: what the connections queued is sent,
    // and the peers go with their connections; otherwise every input's
    // answers stay queued on the peer's connection for the whole run.
    network.send_tick();
    network.set_disconnected();
    network.client_records.clear();
    network.socket().reset_addresses() = {peer, stranger};
    network.drop_failed_connections();
    network.socket().send_queue().clear();
    network.save_game_reception = {};
    auto& list = kvr::ReferenceCounted::deferred_release_list();
    while (!list.empty()) kvr::ReferenceCounted::release_all(list);
    return 0;
}

}  // namespace fuzz::game_packets
