#include "network/game_packet_receipt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/connection.h"
#include "network/game_packets.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/network_test_support.h"

namespace kvr {
namespace {

// Says which of its spawns and deletions a packet asked for.
class UnitCalls final : public NetworkUnitLayer {
public:
    void spawn_from_server(const SpawnUnitPacket&) override { calls.push_back("spawn_from_server"); }
    std::uint16_t spawn_for_client(const SpawnUnitPacket&, Connection&) override {
        calls.push_back("spawn_for_client");
        return 0;
    }
    void accept_unit_on_client(const SpawnUnitPacket&) override { calls.push_back("accept_unit_on_client"); }
    void unspawn_from_server(std::uint16_t) override { calls.push_back("unspawn_from_server"); }
    void unspawn_for_client(std::uint16_t, Connection&) override { calls.push_back("unspawn_for_client"); }
    std::vector<std::string> calls;
};

// A send to this copy itself (127.0.0.1) runs the packet at once: the
// unit packets that spawning and deleting send must not spawn or delete
// again there, or a spawn would nest within its own send. Only the packets
// read from a datagram (in the network's update) do.
class GamePacketReceiptTest : public test::FrameTest {
protected:
    GamePacketReceiptTest() { network_handlers().units = layer; }
    ~GamePacketReceiptTest() override { network_handlers().units = nullptr; }

    // Each packet a spawn or a deletion sends, sent to the loopback peer.
    void send_unit_packets() {
        Connection& self = network.loopback_connection();
        const Vector3 at{1.0f, 2.0f, 3.0f};
        const std::vector<Packet*> sent = {new SpawnUnitPacket("tank", at, GQuat(), 5),
                                           new ClientSpawnUnitPacket("tank", at, GQuat(), 5),
                                           new SpawnUnitOnClientPacket("tank", at, GQuat(), 5),
                                           new UnspawnUnitPacket(5),
                                           new ClientUnspawnUnitPacket(5),
                                           new UnitSpawnedPacket(5)};
        for (Packet* packet : sent) self.send(packet);
    }

    std::shared_ptr<UnitCalls> layer = std::make_shared<UnitCalls>();
    Network network;
};

TEST_F(GamePacketReceiptTest, AUnitPacketSentToThisCopyItselfSpawnsAndDeletesNothing) {
    // This copy is its own server, then its own server's client: the
    // received packets' sender checks would pass for the loopback peer.
    network.role = Network::client_role;
    network.server_address = NetworkAddress::loopback(0);
    send_unit_packets();
    network.role = Network::server_role;
    network.client_records.push_back({NetworkAddress::loopback(0), 0.0f});
    send_unit_packets();
    EXPECT_EQ(layer->calls, std::vector<std::string>{});

    // The same packets read from a datagram would: the roles above are the
    // ones a ring would need.
    for (const std::int32_t type : {10, 20}) {
        network.make_packet(type)->on_receive(network.loopback_connection(), TransmissionDetails{});
    }
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"spawn_for_client", "unspawn_for_client"}));
}

}  // namespace
}  // namespace kvr
