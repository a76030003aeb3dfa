#include "network/game_packet_receipt.h"

#include <algorithm>

#include "network/connection.h"
#include "network/game_packets.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/rpc_packets.h"
#include "network/state_packets.h"

namespace kvr {

namespace {

bool from_server(const Connection& connection) {
    const Network* const network = Network::instance();
    return network != nullptr && network->is_server_address(connection.peer());
}

bool from_client(const Connection& connection) {
    Network* const network = Network::instance();
    return network != nullptr && network->is_client_address(connection.peer());
}

class ReceivedSpawn final : public SpawnUnitPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (!from_server(connection)) return;
        network_unit_layer().spawn_from_server(*this);
        // Answered even when no unit was made: the server waits for it.
        connection.send(new UnitSpawnedPacket(unit_id));
    }
};

class ReceivedClientSpawn final : public ClientSpawnUnitPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (!from_client(connection)) return;
        const std::uint16_t id = network_unit_layer().spawn_for_client(*this, connection);
        connection.send(new UnitSpawnedPacket(id));
    }
};

class ReceivedSpawnOnClient final : public SpawnUnitOnClientPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (from_server(connection)) network_unit_layer().accept_unit_on_client(*this);
    }
};

class ReceivedAssignment final : public AssignClientUnitIdPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (from_server(connection)) network_unit_layer().assign_client_unit_id(client_unit_id, unit_id);
    }
};

class ReceivedUnspawn final : public UnspawnUnitPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (from_server(connection)) network_unit_layer().unspawn_from_server(value);
    }
};

class ReceivedClientUnspawn final : public ClientUnspawnUnitPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (from_client(connection)) network_unit_layer().unspawn_for_client(value, connection);
    }
};

bool from_other_side(const Connection& connection) { return from_server(connection) || from_client(connection); }

class ReceivedUnitStates final : public UnitPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (from_other_side(connection)) network_unit_layer().apply_unit_packet(*this, connection.peer());
    }
};

class ReceivedBodies final : public BodyPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails& details) override {
        if (from_other_side(connection))
            network_unit_layer().apply_body_packet(*this, connection.peer(), details.datagram_number);
    }
};

class ReceivedPositions final : public UnitPositionPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (from_other_side(connection)) network_unit_layer().apply_position_packet(*this, connection.peer());
    }
};

class ReceivedSaveGameSegment final : public SaveGameSegmentPacket {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (!from_server(connection)) return;
        // Read as signed 16-bit numbers: a far index arrives negative and is ignored.
        Network::instance()->receive_save_game_segment(static_cast<std::int16_t>(transfer_id), total_size,
                                                       static_cast<std::int16_t>(segment_index), data.data(),
                                                       std::min(segment_size, length()));
    }
};

class ReceivedSaveGameReceived final : public SaveGameReceivedPacket {
public:
    void on_receive(Connection&, const TransmissionDetails&) override { network_unit_layer().bump_stats_epoch(); }
};

class ReceivedUnitSpawned final : public UnitSpawnedPacket {
public:
    void on_receive(Connection&, const TransmissionDetails&) override {
        NetworkUnitLayer& units = network_unit_layer();
        if (units.syncs_stats_blocks(unit_id)) units.bump_stats_epoch();
    }
};

// Client blocks come from clients, server blocks from the server.
template <class Base, bool FromServer>
class ReceivedStatsblock final : public Base {
public:
    void on_receive(Connection& connection, const TransmissionDetails&) override {
        if (FromServer ? from_server(connection) : from_client(connection))
            network_unit_layer().apply_stats_block(*this, connection.peer());
    }
};

}  // namespace

Packet* make_received_unit_packet(std::int32_t type) {
    switch (type) {
        case 7: return new ReceivedSpawn;
        case 8: return new ReceivedUnspawn;
        case 10: return new ReceivedClientSpawn;
        case 9: return new ReceivedBodies;
        case 11: return new ReceivedAssignment;
        case 12: return new ReceivedUnitStates;
        case 13: return new ReceivedStatsblock<ClientStatsblockPacket, false>;
        case 14: return new ReceivedStatsblock<ServerStatsblockPacket, true>;
        case 18: return new ReceivedPositions;
        case 20: return new ReceivedClientUnspawn;
        case 19: return new ReceivedSaveGameSegment;
        case 21: return new ReceivedSpawnOnClient;
        case 24: return new ReceivedSaveGameReceived;
        case 25: return new ReceivedUnitSpawned;
        default: return nullptr;
    }
}

}  // namespace kvr
