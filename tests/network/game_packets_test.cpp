#include "network/game_packets.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "network/connection.h"
#include "network/connection_test_support.h"
#include "network/network_handlers.h"
#include "network/network_test_support.h"
#include "network/rpc_packets.h"
#include "network/state_packets.h"

namespace kvr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using script::ScriptValue;

// Message 0 takes one number (8 bits), message 1 nothing; stats block 0
// holds a 7-bit value and a flag.
class FakeDefinitions : public PacketDefinitions {
public:
    std::int32_t message_count() const override { return 2; }
    std::int32_t parameter_count(std::int32_t message) const override { return message == 0 ? 1 : 0; }
    void write_arguments(BitWriter& writer, std::int32_t, const script::ArgumentList& arguments) const override {
        for (const ScriptValue& v : arguments) writer.write_bits(static_cast<std::uint32_t>(v.to_number()), 8);
    }
    bool skip_arguments(BitReader& reader, std::int32_t message) const override {
        reader.read_bits(8 * parameter_count(message));
        return true;
    }
    std::int32_t statsblock_count() const override { return 1; }
    script::idstring statsblock_name(std::int32_t) const override { return script::idstring("unit_stats"); }
    void write_statsblock(BitWriter& writer, std::int32_t, const StatsBlock*) const override {
        writer.write_bits(42, 7);
        writer.write_bits(1, 1);
    }
    bool skip_statsblock(BitReader& reader, std::int32_t) const override {
        reader.read_bits(8);
        return true;
    }
};

class GamePacketsTest : public test::FrameTest {
protected:
    void SetUp() override { PacketDefinitions::install(&definitions); }
    void TearDown() override {
        PacketDefinitions::install(nullptr);
        FrameTest::TearDown();
    }

    // Reads the written body into a packet made by the factory.
    static Packet* received(const Packet& sent, std::size_t* consumed = nullptr) {
        Packet* packet = create_packet(sent.type());
        EXPECT_NE(packet, nullptr);
        const Bytes bytes = test::body(sent);
        PacketReader reader(bytes.data(), bytes.size());
        packet->read_from(reader);
        if (consumed) *consumed = reader.offset();
        return packet;
    }

    FakeDefinitions definitions;
};

Packet* sample(std::int32_t type) {
    switch (type) {
        case 0: return new AcknowledgePacket(0x1234);
        case 1: return new ReliableIdPacket(7);
        case 2: return new OrderedSeqnoPacket(65535);
        case 3: return new DebugStringPacket("hello");
        case 4: return new RPCUnreliablePacket(0, {ScriptValue::from_number(200)});
        case 5: return new RPCReliablePacket(1, {});
        case 6: return new RPCOrderedPacket(0, {ScriptValue::from_number(3)});
        case 7: return new SpawnUnitPacket("tank", {1, 2, 3}, {0, 0, 0, 1}, 17);
        case 8: return new UnspawnUnitPacket(17);
        case 9: {
            auto* p = new BodyPacket;
            p->current_unit = 4;
            p->add_body(2, {1, 2, 3}, {0, 0, 0, 1}, {10, 20, -30}, {0.5f, -0.5f, 1});
            return p;
        }
        case 10: return new ClientSpawnUnitPacket("jeep", {-1, 0, 5}, {0, 1, 0, 0}, 3);
        case 11: return new AssignClientUnitIdPacket(3, 17);
        case 12: {
            auto* p = new UnitPacket;
            p->game_time = 12.5f;
            p->entries.push_back({9, {100, 200, -300}, {0, 0, 0, 1}});
            return p;
        }
        case 13: return new ClientStatsblockPacket(0, {17, -1}, nullptr);
        case 14: return new ServerStatsblockPacket(0, {-1, 300}, nullptr);
        case 15: return new PingPacket;
        case 16: return new IAmServerPacket;
        case 17: return new IAmClientPacket;
        case 18: {
            auto* p = new UnitPositionPacket;
            p->game_time = 1.0f;
            p->entries.push_back({4094, {7, 8, 9}});
            return p;
        }
        case 19: {
            static const Bytes save(2601, 0xAB);
            return new SaveGameSegmentPacket(77, 2, save.data(), 2601);
        }
        case 20: return new ClientUnspawnUnitPacket(5);
        case 21: return new SpawnUnitOnClientPacket("tank", {0, 0, 0}, {0, 0, 0, 1}, 4000);
        case 22: return new WantsToSendOrderedPacket;
        case 23: return new CannotReceiveOrderedPacket;
        case 24: return new SaveGameReceivedPacket;
        case 25: return new UnitSpawnedPacket(65535);
        case 26: return new DeclarationsPacket(0xA1B2C3D4u, true);
        default: return nullptr;
    }
}

TEST_F(GamePacketsTest, EveryTypeRoundTripsThroughTheFactory) {
    struct Row {
        std::int32_t delivery;
        bool needs_ack;
        std::int32_t body_size;
        const char* text;
    };
    const Row rows[] = {
        {0, false, 2, "[AcknowledgePacket 4660]"},
        {0, false, 2, "[ReliableIdPacket 7]"},
        {0, false, 2, "[OrderedSeqnoPacket 65535]"},
        {2, true, 6, "[DebugStringPacket hello]"},
        {0, false, 2, "[RPCPacket 0]"},
        {1, true, 1, "[RPCPacket 1]"},
        {2, true, 2, "[RPCPacket 0]"},
        {2, true, 35, "[SpawnUnitPacket 17]"},
        {2, true, 2, "[UnspawnUnitPacket 17]"},
        {0, false, 22, "[BodyPacket]"},
        {2, true, 35, "[ClientSpawnUnitPacket 3]"},
        {2, true, 4, "[AssignClientUnitPacket 3 17]"},
        {0, false, 17, "[UnitPacket]"},
        {0, true, 4, "[ClientStatsblockPacket unit_stats]"},
        {0, true, 5, "[ServerStatsblockPacket unit_stats]"},
        {0, true, 0, "[PingPacket]"},
        {0, false, 0, "[IAmServerPacket]"},
        {0, false, 0, "[IAmClientPacket]"},
        {0, true, 14, "[UnitPositionPacket]"},
        {2, true, 9, "[SaveGameSegmentPacket 2 of 3]"},
        {2, true, 2, "[ClientUnspawnUnitPacket 5]"},
        {2, true, 35, "[SpawnUnitOnClientPacket 4000]"},
        {0, true, 0, "[WantsToSendOrderedPacket]"},
        {1, true, 0, "[CannotReceiveOrderedPacket]"},
        {1, true, 0, "[SaveGameReceivedPacket]"},
        {1, true, 4, "[UnitSpawnedPacket]"},
        {0, false, 5, "[DeclarationsPacket 2712847316]"},
    };
    static_assert(std::size(rows) == last_packet_type + 1);
    for (std::int32_t type = 0; type <= last_packet_type; ++type) {
        SCOPED_TRACE(type);
        const Row& row = rows[type];
        Packet* sent = sample(type);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->type(), type);
        EXPECT_EQ(sent->delivery(), row.delivery);
        EXPECT_EQ(sent->needs_ack(), row.needs_ack);
        EXPECT_EQ(sent->serialized_size(), row.body_size);
        std::size_t consumed = 0;
        Packet* back = received(*sent, &consumed);
        EXPECT_EQ(consumed, static_cast<std::size_t>(row.body_size));
        EXPECT_EQ(back->type(), type);
        EXPECT_EQ(back->text(), row.text);
        // Written again, the received packet gives the same bytes.
        auto* fresh = create_packet(type);
        const Bytes again = test::body(*back);
        PacketReader reader(again.data(), again.size());
        fresh->read_from(reader);
        EXPECT_TRUE(fresh->equals(*sent));
    }
    EXPECT_EQ(create_packet(27), nullptr);
    EXPECT_EQ(create_packet(255), nullptr);
}

TEST_F(GamePacketsTest, ValuesSurviveTheWire) {
    auto* spawn = static_cast<SpawnUnitPacket*>(received(*sample(21)));
    EXPECT_EQ(spawn->unit_type, "tank");
    EXPECT_EQ(spawn->unit_id, 4000);
    EXPECT_EQ(spawn->rotation.w, 1.0f);

    auto* unit = static_cast<UnitPacket*>(received(*sample(12)));
    ASSERT_EQ(unit->entries.size(), 1u);
    EXPECT_EQ(unit->game_time, 12.5f);
    EXPECT_EQ(unit->entries[0].network_id, 9);
    EXPECT_EQ(unit->entries[0].position.z, -300.0f);

    auto* bodies = static_cast<BodyPacket*>(received(*sample(9)));
    ASSERT_EQ(bodies->groups.size(), 1u);
    EXPECT_EQ(bodies->groups[0].network_id, 4);
    const BodyState& body = bodies->groups[0].bodies.at(0);
    EXPECT_EQ(body.body_index, 2);
    EXPECT_EQ(body.linear_velocity.z, -30.0f);
    EXPECT_NEAR(body.angular_velocity.x, 0.5f, 0.001f);

    auto* stats = static_cast<StatsblockPacket*>(received(*sample(14)));
    EXPECT_EQ(stats->unit, (UnitReference{-1, 300}));
    EXPECT_EQ(stats->definition, 0);

    auto* segment = static_cast<SaveGameSegmentPacket*>(received(*sample(19)));
    EXPECT_EQ(segment->length(), 1);
    EXPECT_EQ(segment->data[0], 0xAB);
    EXPECT_EQ(SaveGameSegmentPacket::segment_count(2600), 2);

    auto* text = static_cast<DebugStringPacket*>(received(*new DebugStringPacket(std::string(255, 'y'))));
    EXPECT_EQ(text->value, std::string(255, 'y'));
}

TEST_F(GamePacketsTest, WritersClampAndStoreBack) {
    auto* unit = new UnitPacket;
    unit->entries.push_back({1, {150000.0f, -3.0f, 0.4f}, {}});
    auto* back = static_cast<UnitPacket*>(received(*unit));
    EXPECT_EQ(unit->entries[0].position.x, 100000.0f);
    EXPECT_EQ(unit->entries[0].position.z, 0.4f);
    EXPECT_EQ(back->entries[0].position.x, 100000.0f);
    EXPECT_EQ(back->entries[0].position.y, -3.0f);
    EXPECT_EQ(back->entries[0].position.z, 0.0f);
    EXPECT_THROW((new UnitPacket)->serialized_size(), std::logic_error);
}

TEST_F(GamePacketsTest, FullnessRules) {
    auto* units = new UnitPacket;
    while (!units->is_full()) units->entries.push_back({});
    EXPECT_EQ(units->entries.size(), 120u);
    auto* positions = new UnitPositionPacket;
    while (!positions->is_full()) positions->entries.push_back({});
    EXPECT_EQ(positions->entries.size(), 167u);
    EXPECT_LE(positions->serialized_size() + 1, 1470);

    auto* bodies = new BodyPacket;
    bodies->current_unit = 8;
    for (int i = 0; i < 20; ++i) bodies->add_body(i, {}, {}, {}, {});
    ASSERT_EQ(bodies->groups.size(), 2u);
    EXPECT_EQ(bodies->groups[0].bodies.size(), 16u);
    EXPECT_EQ(bodies->groups[1].bodies.size(), 4u);
    EXPECT_EQ(bodies->groups[1].network_id, 8);
    EXPECT_EQ(bodies->estimated_bits, 6 + 2 * 16 + 20 * 150);
    EXPECT_EQ(bodies->estimated_size(), (6 + 32 + 3000) / 8);
    while (!bodies->is_full()) bodies->add_body(0, {}, {}, {}, {});
    EXPECT_GT(bodies->estimated_bits, 11000);
    EXPECT_LE(bodies->serialized_size() + 1, 1470);

    auto* many = new BodyPacket;
    for (int u = 0; u < 64; ++u) {
        many->current_unit = u;
        many->add_body(0, {}, {}, {}, {});
    }
    EXPECT_TRUE(many->is_full());
}

TEST_F(GamePacketsTest, ShortOrUnknownBodiesFail) {
    auto read = [](Packet* packet, const Bytes& bytes) {
        PacketReader reader(bytes.data(), bytes.size());
        packet->read_from(reader);
    };
    // The name's length byte promises more than remains.
    EXPECT_THROW(read(new SpawnUnitPacket, {200, 't', 'a'}), UnpackError);
    // A segment cut inside its data.
    Bytes cut = test::body(*sample(19));
    cut.pop_back();
    EXPECT_THROW(read(new SaveGameSegmentPacket, cut), UnpackError);
    // A segment beyond the end carries no data and consumes none.
    auto* beyond = new SaveGameSegmentPacket;
    read(beyond, {1, 0, 9, 0, 100, 0, 0, 0});
    EXPECT_EQ(beyond->length(), 100 - 9 * 1300);
    EXPECT_EQ(beyond->serialized_size(), 8);

    EXPECT_THROW(read(new RPCReliablePacket, {200}), PacketError);
    EXPECT_THROW(read(new RPCReliablePacket, {}), UnpackError);
    EXPECT_THROW(read(new RPCReliablePacket, {0}), UnpackError);  // the argument is missing
    EXPECT_THROW(read(new ServerStatsblockPacket, {3, 0, 0, 0}), PacketError);
    EXPECT_THROW(read(new UnitPacket, {0, 0, 0, 0, 5}), UnpackError);  // six entries promised
    PacketDefinitions::install(nullptr);
    EXPECT_THROW(read(new RPCReliablePacket, {0, 0}), PacketError);
}

// A unit state or spawn record whose numbers have no end is refused where
// it is read: the rest of its datagram still arrives, and the connection
// logs the first refusal only.
TEST_F(GamePacketsTest, StatesAndSpawnsThatAreNotFiniteAreRefusedAndLoggedOnce) {
    struct Host final : test::TestHost {
        Packet* make_packet(std::int32_t type) override {
            if (type != 12) return TestHost::make_packet(type);
            struct Heard final : UnitPacket {
                explicit Heard(std::vector<float>& into) : into_(into) {}
                void on_receive(Connection&, const TransmissionDetails&) override { into_.push_back(game_time); }
                std::vector<float>& into_;
            };
            return new Heard(heard);
        }
        std::vector<float> heard;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto state = [](float time) {
        auto* p = new UnitPacket;
        p->game_time = time;
        p->entries.push_back({9, {1, 2, 3}, {0, 0, 0, 1}});
        return p;
    };
    const auto position = [](float time) {
        auto* p = new UnitPositionPacket;
        p->game_time = time;
        p->entries.push_back({9, {1, 2, 3}});
        return p;
    };
    Packet* const refused[] = {
        state(nan),
        state(-inf),
        position(inf),
        new SpawnUnitPacket("tank", {nan, 0, 0}, {0, 0, 0, 1}, 1),
        new ClientSpawnUnitPacket("tank", {0, 0, inf}, {0, 0, 0, 1}, 1),
        new SpawnUnitOnClientPacket("tank", {0, 0, 0}, {0, 0, 0, nan}, 1),
        new SpawnUnitPacket("tank", {0, 0, 0}, {3e30f, 0, 0, 1}, 1),  // its square overflows
    };
    std::vector<std::string> log;
    network_handlers().log = [&log](const std::string& line) { log.push_back(line); };
    Host host;
    Connection connection(host, NetworkAddress::make(10, 0, 0, 2, 7000));
    std::uint16_t number = 1;
    for (Packet* bad : refused) {
        // The refused packet, then a good state in the same datagram.
        Bytes datagram{static_cast<std::uint8_t>(number), 0, static_cast<std::uint8_t>(bad->type())};
        const Bytes first = test::body(*bad);
        datagram.insert(datagram.end(), first.begin(), first.end());
        Packet* const good = state(static_cast<float>(number));
        datagram.push_back(12);
        const Bytes second = test::body(*good);
        datagram.insert(datagram.end(), second.begin(), second.end());
        EXPECT_TRUE(connection.receive(datagram.data(), datagram.size())) << bad->text();
        ASSERT_EQ(host.heard.size(), number) << bad->text();
        EXPECT_EQ(host.heard.back(), static_cast<float>(number));
        ++number;
    }
    network_handlers().log = {};
    EXPECT_EQ(connection.refused_packets(), static_cast<std::int32_t>(std::size(refused)));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "[Network] Refused a packet from 10.0.0.2:7000: UnitPacket with a game time that is not finite");
}

// Strangers with forged source addresses, each a connection of its own,
// write no line per datagram: a budget a second, then a count of the rest.
TEST_F(GamePacketsTest, StrangersRefusalLinesShareABudgetASecond) {
    std::vector<std::string> log;
    network_handlers().log = [&log](const std::string& line) { log.push_back(line); };
    test::TestHost host;
    auto* bad = new UnitPacket;
    bad->game_time = std::numeric_limits<float>::quiet_NaN();
    bad->entries.push_back({9, {1, 2, 3}, {0, 0, 0, 1}});
    Bytes datagram{1, 0, static_cast<std::uint8_t>(bad->type())};
    const Bytes body = test::body(*bad);
    datagram.insert(datagram.end(), body.begin(), body.end());
    const auto strangers = [&](std::uint16_t first_port, int count) {
        for (int i = 0; i < count; ++i) {
            Connection stranger(host, NetworkAddress::make(10, 0, 0, 9, static_cast<std::uint16_t>(first_port + i)));
            stranger.mark_opened_by_peer();
            stranger.receive(datagram.data(), datagram.size());
            EXPECT_EQ(stranger.refused_packets(), 1);
        }
    };
    test::advance(5.0f);
    strangers(20000, 3 * Connection::stranger_refusal_lines_per_second);
    EXPECT_EQ(log.size(), static_cast<std::size_t>(Connection::stranger_refusal_lines_per_second));
    test::advance(1.5f);
    strangers(30000, 1);
    network_handlers().log = {};
    ASSERT_EQ(log.size(), static_cast<std::size_t>(Connection::stranger_refusal_lines_per_second) + 1);
    EXPECT_EQ(log.back(), "[Network] Refused a packet from 10.0.0.9:30000: UnitPacket with a game time that is not "
                          "finite (and " + std::to_string(2 * Connection::stranger_refusal_lines_per_second) +
                          " more strangers refused, not logged)");
}

}  // namespace
}  // namespace kvr
