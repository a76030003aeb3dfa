#include "game/world/network_unit_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/units/movers/mover.h"
#include "game/units/unit.h"
#include "game/units/unit_manager_fixture.h"
#include "game/units/unit_update.h"
#include "game/world/keyed_script_data.h"
#include "game/world/save/save.h"
#include "game/world/world.h"
#include "network/connection_test_support.h"
#include "network/game_packets.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/network_test_support.h"
#include "network/rpc_definitions.h"
#include "network/rpc_packets.h"
#include "network/state_packets.h"
#include "online/stats_block.h"
#include "physics/body_template_database.h"
#include "physics/physic.h"
#include "scene/model/scene_model.h"
#include "scene/object_3d.h"
#include "script/libraries/timer_manager.h"
#include "script/member_conversion.h"
#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

// "buggy" is driven by a client; the other machines build "buggy_shell".
constexpr const char* registry_units_text = R"(<units>
  <unit name="crate" type="prop" slot="2"><model file="units\box\box.xml"/><network sync="spawn"/></unit>
  <unit name="barrel" type="prop" slot="2"><model file="units\box\box.xml"/><network sync="bodies"/></unit>
  <unit name="buggy" type="prop" slot="2">
    <model file="units\box\box.xml"/><network sync="client" remote_unit="buggy_shell"/>
  </unit>
  <unit name="buggy_shell" type="prop" slot="2"><model file="units\box\box.xml"/><network sync="husk"/></unit>
  <unit name="rock" type="prop" slot="2"><model file="units\box\box.xml"/></unit>
  <unit name="walker" type="prop" slot="3"><model file="units\box\box.xml"/><network sync="bodies"/></unit>
  <unit name="scorer" type="prop" slot="3">
    <model file="units\box\box.xml"/>
    <network sync="bodies"><sync_statsblock name="score"/><sync_statsblock name="health"/></network>
  </unit>
  <unit name="scout" type="prop" slot="3">
    <model file="units\box\box.xml"/>
    <network sync="client" remote_unit="scorer"><sync_statsblock name="score"/></network>
  </unit>
  <unit name="runner" type="prop" slot="3">
    <model file="units\box\box.xml"/><network sync="bodies"/><mover size="60 60 180"/>
  </unit>
  <unit name="post" type="prop" slot="3">
    <model file="units\box\box.xml"/><network sync="bodies" sync_rotation="false"/>
  </unit>
</units>)";

constexpr const char* registry_box_text = R"(<dynamic_object>
<torvan file="units\box\box.mdl" orientation_object="root"/>
<object name="root"/>
<object name="box"/>
<body name="box_body"><shape name="box" collision_type="box"/></body>
</dynamic_object>)";

// Another machine as the network sees it: it decodes what the network sent
// to its address and logs the unit packets.
class UnitPacketLog final : public TestHost {
public:
    Packet* make_packet(std::int32_t type) override {
        switch (type) {
            case 7:
                return new Logged<SpawnUnitPacket>(log);
            case 8:
                return new Logged<UnspawnUnitPacket>(log);
            case 10:
                return new Logged<ClientSpawnUnitPacket>(log);
            case 11:
                return new Logged<AssignClientUnitIdPacket>(log);
            case 20:
                return new Logged<ClientUnspawnUnitPacket>(log);
            case 21:
                return new Logged<SpawnUnitOnClientPacket>(log);
            case 19:
                return new Segment(segments);
            case 12:
                return new States<UnitPacket>(log, "[UnitPacket");
            case 18:
                return new States<UnitPositionPacket>(log, "[UnitPositionPacket");
            case 9:
                return new Bodies(log);
            case 13:
                return new Logged<ClientStatsblockPacket>(log);
            case 14:
                return new Logged<ServerStatsblockPacket>(log);
            default:
                return TestHost::make_packet(type);
        }
    }
    struct SegmentCopy {
        std::uint16_t transfer = 0;
        std::uint16_t index = 0;
        std::int32_t total = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::string> log;
    std::vector<SegmentCopy> segments;

private:
    class Segment final : public SaveGameSegmentPacket {
    public:
        explicit Segment(std::vector<SegmentCopy>& into) : into_(into) {}
        void on_receive(Connection&, const TransmissionDetails&) override {
            into_.push_back(
                {transfer_id, segment_index, total_size, {data.begin(), data.begin() + length()}});
        }

    private:
        std::vector<SegmentCopy>& into_;
    };

    // One line per body: "[BodyPacket id:index]".
    class Bodies final : public BodyPacket {
    public:
        explicit Bodies(std::vector<std::string>& into) : into_(into) {}
        void on_receive(Connection&, const TransmissionDetails&) override {
            for (const BodyGroup& group : groups)
                for (const BodyState& body : group.bodies)
                    into_.push_back("[BodyPacket " + std::to_string(group.network_id) + ":" +
                                    std::to_string(body.body_index) + "]");
        }

    private:
        std::vector<std::string>& into_;
    };

    // One line per entry: the packet's name and the entry's id.
    template <class P>
    class States final : public P {
    public:
        States(std::vector<std::string>& into, const char* name) : into_(into), name_(name) {}
        void on_receive(Connection&, const TransmissionDetails&) override {
            for (const auto& entry : this->entries)
                into_.push_back(name_ + " " + std::to_string(entry.network_id) + "]");
        }

    private:
        std::vector<std::string>& into_;
        std::string name_;
    };

    template <class P>
    class Logged final : public P {
    public:
        explicit Logged(std::vector<std::string>& into) : into_(into) {}
        void on_receive(Connection&, const TransmissionDetails&) override { into_.push_back(this->text()); }

    private:
        std::vector<std::string>& into_;
    };
};

struct LoggingPeer {
    explicit LoggingPeer(NetworkAddress seen_as) : address(seen_as) {}

    // Two seconds of frames: the hand-shake's ping (half a second after the
    // first datagram on this clock) is answered, then the ordered channel
    // opens and delivers.
    std::vector<std::string> heard(Network& network) {
        for (int i = 0; i < 40; ++i) {
            advance(0.05f);
            network.update();
            auto& queue = network.socket().send_queue();
            for (auto record = queue.begin(); record != queue.end();) {
                if (record->address == address) {
                    connection.receive(record->data.get(), static_cast<std::size_t>(record->length));
                    record = queue.erase(record);
                } else {
                    ++record;
                }
            }
            connection.flush();
            for (const auto& bytes : host.datagrams) {
                UDPSocket::Datagram record;
                record.address = address;
                record.length = static_cast<std::int32_t>(bytes.size());
                record.data = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
                std::memcpy(record.data.get(), bytes.data(), bytes.size());
                network.socket().receive_queue().push_back(std::move(record));
            }
            host.datagrams.clear();
        }
        std::vector<std::string> log = std::move(host.log);
        host.log.clear();
        return log;
    }

    NetworkAddress address;
    UnitPacketLog host;
    Connection connection{host, NetworkAddress::make(127, 0, 0, 9, 5000)};
};

class NetworkUnitRegistryTest : public ::testing::Test, private StartedUp<StartUpLibrary::game_world> {
protected:
    NetworkUnitRegistryTest() {
        system.set_device(&device);
        init_havok_base_system();
        files.data.write("units/u_registry.xml", registry_units_text);
        files.data.write("units/box/box.xml", registry_box_text);
        files.data.write("units/box/box.mdl", box_model_file());
        database.load("\\units");
        world->make_unit_manager(database, {});
        world->create_physics_world();
    }
    ~NetworkUnitRegistryTest() override {
        save.reset();
        network.reset();
        world.reset();
        test::end_frame();
        shutdown_havok_base_system();
    }

    Unit* spawn(const char* type, Vector3 at = {}) {
        return world->unit_manager()->spawn_unit(idstring(type), at, GQuat{}, {});
    }
    bool alive(const Unit* unit) const {
        const auto& all = world->unit_manager()->units();
        return std::find(all.begin(), all.end(), unit) != all.end();
    }
    std::size_t count(const char* type) const {
        std::size_t n = 0;
        for (const Unit* unit : world->unit_manager()->units()) n += unit->name() == idstring(type);
        return n;
    }
    void be_server() {
        network->set_server(true);
        // A rate of its own: the change thresholds keep the bodies at rest
        // out of the logs.
        network->set_server_kbps(10000);
        network->client_records.push_back({client.address, 0.0f});
        network->client_records.push_back({other_client.address, 0.0f});
    }
    void be_client() {
        network->role = Network::client_role;
        network->replicate_units = true;
        network->server_address = server.address;
    }
    // A packet as it arrives from the peer, through the network's factory.
    template <class P>
    void receive(std::int32_t type, const NetworkAddress& from, const std::function<void(P&)>& fill) {
        Packet* const packet = network->make_packet(type);
        fill(static_cast<P&>(*packet));
        packet->on_receive(network->find_or_create_connection(from), {});
    }
    void receive_spawn(std::int32_t type, const NetworkAddress& from, const char* unit_type,
                       std::uint16_t id) {
        receive<SpawnUnitPacket>(type, from, [&](SpawnUnitPacket& p) {
            p.unit_type = unit_type;
            p.position = {1, 2, 3};
            p.unit_id = id;
        });
    }
    void receive_unspawn(const NetworkAddress& from, std::uint16_t id) {
        receive<UnspawnUnitPacket>(8, from, [id](UnspawnUnitPacket& p) { p.value = id; });
    }
    void receive_client_unspawn(const NetworkAddress& from, std::uint16_t id) {
        receive<ClientUnspawnUnitPacket>(20, from, [id](ClientUnspawnUnitPacket& p) { p.value = id; });
    }
    static std::string spawned(std::int32_t id) { return "[SpawnUnitPacket " + std::to_string(id) + "]"; }

    NetworkUnitRegistry& registry = NetworkUnitRegistry::instance();
    XMLFiles files;
    RenderingEnvironment environment;
    RenderSystem system{""};
    wd3d::D3DRenderDevice device;
    BodyTemplateDatabase templates;
    UnitDatabase database;
    std::unique_ptr<World> world = std::make_unique<World>("\\data\\textures\\world\\");
    std::unique_ptr<Network> network = std::make_unique<Network>();
    std::unique_ptr<Save> save = std::make_unique<Save>();
    LoggingPeer client{NetworkAddress::make(127, 0, 0, 2, 7000)};
    LoggingPeer other_client{NetworkAddress::make(127, 0, 0, 3, 7000)};
    LoggingPeer server{NetworkAddress::make(127, 0, 0, 4, 7000)};
};

TEST_F(NetworkUnitRegistryTest, WithoutReplicationEveryUnitIsLocal) {
    struct Case {
        std::int32_t role;
        bool replicate;
    };
    for (const Case c : {Case{Network::disconnected, true}, Case{Network::server_role, false},
                         Case{Network::client_role, false}}) {
        network->role = c.role;
        network->replicate_units = c.replicate;
        for (const char* type : {"crate", "barrel", "buggy", "rock"}) {
            const Unit* unit = spawn(type);
            ASSERT_NE(unit, nullptr) << type;
            EXPECT_EQ(unit->network_id(), -1) << type;
        }
        EXPECT_TRUE(registry.units_by_id().empty());
        world->delete_all_units();
    }
}

TEST_F(NetworkUnitRegistryTest, TheServerHandsOutIdsAndAnnouncesSpawnsAndDeletions) {
    be_server();
    Unit* crate = spawn("crate");
    ASSERT_NE(crate, nullptr);
    const std::int32_t first = crate->network_id();
    ASSERT_GE(first, 0);
    Unit* barrel = spawn("barrel");
    Unit* buggy = spawn("buggy");
    EXPECT_EQ(barrel->network_id(), (first + 1) % NetworkUnitRegistry::id_count);
    EXPECT_EQ(buggy->name(), idstring("buggy")) << "the spawning machine builds the type itself";
    EXPECT_TRUE(registry.is_local(buggy)) << "the server drives the client units it spawns";
    EXPECT_FALSE(registry.is_local(barrel));
    EXPECT_EQ(spawn("rock")->network_id(), -1);
    EXPECT_EQ(registry.find_unit(barrel->network_id()), barrel);
    EXPECT_EQ(registry.units_by_id().size(), 3u);

    world->delete_unit(barrel);
    EXPECT_FALSE(alive(barrel));
    EXPECT_EQ(registry.find_unit(first + 1), nullptr);
    const std::vector<std::string> announced{spawned(first), spawned(first + 1), spawned(first + 2),
                                             "[UnspawnUnitPacket " + std::to_string(first + 1) + "]"};
    EXPECT_EQ(client.heard(*network), announced);
    EXPECT_EQ(other_client.heard(*network), announced);

    // A load's spawns and deletions are not announced.
    registry.begin_quiet();
    world->delete_unit(spawn("crate"));
    registry.end_quiet();
    EXPECT_TRUE(client.heard(*network).empty());
}

TEST_F(NetworkUnitRegistryTest, IdsWrapAndSkipTheRegisteredOnes) {
    network->set_server(true);
    const std::int32_t first = spawn("crate")->network_id();
    // Walk the counter round to the registered id, which is skipped.
    for (int i = 1; i < NetworkUnitRegistry::id_count; ++i) ASSERT_TRUE(registry.allocate_id());
    EXPECT_EQ(spawn("crate")->network_id(), (first + 1) % NetworkUnitRegistry::id_count);
}

TEST_F(NetworkUnitRegistryTest, AClientSpawnsOnlyItsOwnUnitsAndLearnsTheirIds) {
    be_client();
    EXPECT_EQ(spawn("barrel"), nullptr);
    EXPECT_EQ(spawn("crate"), nullptr);
    EXPECT_EQ(count("barrel") + count("crate"), 0u) << "the server brings them";
    EXPECT_EQ(spawn("rock")->network_id(), -1);
    Unit* buggy = spawn("buggy");
    ASSERT_NE(buggy, nullptr);
    EXPECT_EQ(buggy->network_id(), -1);
    ASSERT_EQ(registry.pending_client_units().size(), 1u);
    const std::uint16_t client_id = registry.pending_client_units().begin()->first;
    EXPECT_EQ(server.heard(*network),
              std::vector<std::string>{"[ClientSpawnUnitPacket " + std::to_string(client_id) + "]"});

    // Only the server's answer counts.
    const auto assign = [&](const NetworkAddress& from) {
        receive<AssignClientUnitIdPacket>(11, from, [&](AssignClientUnitIdPacket& p) {
            p.client_unit_id = client_id;
            p.unit_id = 40;
        });
    };
    assign(client.address);
    EXPECT_EQ(buggy->network_id(), -1);
    assign(server.address);
    EXPECT_EQ(buggy->network_id(), 40);
    EXPECT_TRUE(registry.is_local(buggy));
    EXPECT_EQ(registry.find_unit(40), buggy);
    EXPECT_TRUE(registry.pending_client_units().empty());

    // The server's units arrive by packet; a stranger's spawn is dropped.
    receive_spawn(7, client.address, "barrel", 41);
    EXPECT_EQ(registry.find_unit(41), nullptr);
    receive_spawn(7, server.address, "barrel", 41);
    receive_spawn(7, server.address, "rock", 42);
    receive_spawn(7, server.address, "nothing", 43);
    Unit* barrel = registry.find_unit(41);
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(barrel->network_id(), 41);
    EXPECT_EQ(barrel->local_position(), (Vector3{1, 2, 3}));
    EXPECT_EQ(count("rock"), 1u) << "a \"none\" type is never spawned by packet";
    EXPECT_EQ(registry.units_by_id().size(), 2u);

    // The client cannot delete the server's unit; its own waits for the
    // server's word.
    world->delete_unit(barrel);
    world->delete_unit(buggy);
    EXPECT_TRUE(alive(barrel));
    EXPECT_TRUE(alive(buggy));
    // Its bodies go out too, now that it drives them under its id.
    const std::vector<std::string> asked = server.heard(*network);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "[ClientUnspawnUnitPacket 40]"), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "[BodyPacket 40:0]"),
              static_cast<std::ptrdiff_t>(asked.size()) - 1);
    receive_unspawn(server.address, 40);
    receive_unspawn(server.address, 99);
    EXPECT_FALSE(alive(buggy));
    EXPECT_EQ(registry.find_unit(40), nullptr);
}

TEST_F(NetworkUnitRegistryTest, AClientsUnitDeletedWhilePendingIgnoresItsLateId) {
    be_client();
    Unit* buggy = spawn("buggy");
    const std::uint16_t client_id = registry.pending_client_units().begin()->first;
    world->delete_unit(buggy);
    EXPECT_FALSE(alive(buggy)) << "no id yet: nobody else has it";
    EXPECT_TRUE(registry.pending_client_units().empty());
    receive<AssignClientUnitIdPacket>(11, server.address, [&](AssignClientUnitIdPacket& p) {
        p.client_unit_id = client_id;
        p.unit_id = 5;
    });
    EXPECT_EQ(registry.find_unit(5), nullptr);
    server.heard(*network);
}

TEST_F(NetworkUnitRegistryTest, TheServerTakesAClientsUnitAndOnlyItsOwnerRemovesIt) {
    be_server();
    const auto announce = [&](const NetworkAddress& from) {
        receive<ClientSpawnUnitPacket>(10, from, [](ClientSpawnUnitPacket& p) {
            p.unit_type = "buggy";
            p.unit_id = 7;
        });
    };
    announce(server.address);
    EXPECT_TRUE(registry.units_by_id().empty()) << "not a client of this server";
    announce(client.address);
    ASSERT_EQ(registry.units_by_id().size(), 1u);
    Unit* shell = registry.units_by_id().begin()->second;
    const std::int32_t id = shell->network_id();
    EXPECT_EQ(shell->name(), idstring("buggy_shell"));
    EXPECT_EQ(registry.owner_of(shell), client.address);
    EXPECT_FALSE(registry.is_local(shell));
    EXPECT_EQ(client.heard(*network),
              std::vector<std::string>{"[AssignClientUnitPacket 7 " + std::to_string(id) + "]"});
    EXPECT_EQ(other_client.heard(*network), std::vector<std::string>{spawned(id)});

    receive_client_unspawn(other_client.address, static_cast<std::uint16_t>(id));
    EXPECT_TRUE(alive(shell));
    receive_client_unspawn(client.address, static_cast<std::uint16_t>(id));
    EXPECT_FALSE(alive(shell));
    const std::string unspawned = "[UnspawnUnitPacket " + std::to_string(id) + "]";
    EXPECT_EQ(client.heard(*network), std::vector<std::string>{unspawned});
    EXPECT_EQ(other_client.heard(*network), std::vector<std::string>{unspawned});
}

// A peer's spawn packets with names no unit type has: nothing is built,
// passed on or assigned, and the name table does not grow by one of them.
TEST_F(NetworkUnitRegistryTest, SpawnsOfUnknownTypesKeepNoNameAndGoNowhere) {
    std::vector<std::string> log;
    network_handlers().log = [&log](const std::string& line) { log.push_back(line); };
    const auto fresh = [](int n) { return "no_such_type_" + std::to_string(n) + "_of_a_peer"; };
    const std::int32_t names = script::idstring_table::instance().count();
    be_server();
    for (int n = 0; n < 10000; ++n) {
        receive<ClientSpawnUnitPacket>(10, client.address, [&](ClientSpawnUnitPacket& p) {
            p.unit_type = fresh(n);
            p.unit_id = static_cast<std::uint16_t>(n);
        });
    }
    EXPECT_TRUE(registry.units_by_id().empty());
    EXPECT_TRUE(other_client.heard(*network).empty()) << "nothing passed on";
    for (const std::string& line : client.heard(*network))
        EXPECT_EQ(line.find("AssignClient"), std::string::npos);
    be_client();
    for (int n = 0; n < 100; ++n) {
        receive_spawn(7, server.address, fresh(n).c_str(), static_cast<std::uint16_t>(n));
        receive_spawn(21, server.address, fresh(n).c_str(), static_cast<std::uint16_t>(n));
    }
    EXPECT_TRUE(registry.units_by_id().empty());
    EXPECT_EQ(script::idstring_table::instance().count(), names);
    network_handlers().log = {};
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "[Network] " + client.address.text() + " announced a unit of type \"" + fresh(0) +
                          "\", which no unit type here is; it is neither built nor passed on (said once)");
}

// A spawn of a type no unit file declares is said by the factory, as
// without a network, and announced to nobody.
TEST_F(NetworkUnitRegistryTest, ASpawnOfAnUnknownTypeIsSaidWhileReplicating) {
    for (const bool server_side : {true, false}) {
        SCOPED_TRACE(server_side ? "server" : "client");
        if (server_side) {
            be_server();
        } else {
            be_client();
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(spawn("crat"), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "No unit type \"crat\" to spawn (did you mean crate?)"),
                  std::string::npos);
        EXPECT_TRUE(registry.units_by_id().empty());
        EXPECT_TRUE(client.heard(*network).empty());
        EXPECT_TRUE(server.heard(*network).empty());
    }
}

TEST_F(NetworkUnitRegistryTest, TheServerSpawnsAUnitForAClientAndDetachesUnits) {
    be_server();
    Connection& to_client = network->find_or_create_connection(client.address);
    EXPECT_TRUE(registry.spawn_unit_on_client(to_client, idstring("barrel"), {}, GQuat{}).is_void())
        << "only client units are driven by a client";
    const ScriptValue made = registry.spawn_unit_on_client(to_client, idstring("buggy"), {4, 0, 0}, GQuat{});
    Unit* shell = script::to_native<Unit>(made);
    ASSERT_NE(shell, nullptr);
    const std::int32_t id = shell->network_id();
    EXPECT_EQ(shell->name(), idstring("buggy_shell"));
    EXPECT_EQ(registry.owner_of(shell), client.address);
    EXPECT_EQ(registry.owner(made), client.address);
    EXPECT_EQ(client.heard(*network),
              std::vector<std::string>{"[SpawnUnitOnClientPacket " + std::to_string(id) + "]"});
    EXPECT_EQ(other_client.heard(*network), std::vector<std::string>{spawned(id)});

    registry.detach_unit(made);
    EXPECT_TRUE(alive(shell));
    EXPECT_EQ(shell->network_id(), -1);
    EXPECT_TRUE(shell->network_released());
    EXPECT_EQ(registry.find_unit(id), nullptr);
    EXPECT_EQ(registry.owner(made), NetworkAddress::loopback(0));
    world->delete_unit(shell);
    EXPECT_FALSE(alive(shell));
    EXPECT_TRUE(client.heard(*network).empty()) << "a detached unit's copies stay";
}

TEST_F(NetworkUnitRegistryTest, AClientAcceptsTheUnitTheServerSpawnedForIt) {
    be_client();
    receive_spawn(21, server.address, "buggy", 12);
    Unit* buggy = registry.find_unit(12);
    ASSERT_NE(buggy, nullptr);
    EXPECT_EQ(buggy->name(), idstring("buggy")) << "the owner builds the announced type";
    EXPECT_TRUE(registry.is_local(buggy));
}

TEST_F(NetworkUnitRegistryTest, UnitReferencesNameUnitsByNetworkIdOrUnitId) {
    be_server();
    Unit* barrel = spawn("barrel");
    Unit* rock = spawn("rock");
    rock->set_editor_id(31);
    ScriptValue current;
    const UnitReference by_network = registry.unit_reference(ScriptValue::from_object(barrel), current);
    EXPECT_EQ(by_network.network_id, barrel->network_id());
    EXPECT_EQ(script::to_native<Unit>(current), barrel);
    EXPECT_EQ(script::to_native<Unit>(registry.find_unit(by_network)), barrel);
    const UnitReference by_id = registry.unit_reference(ScriptValue::from_object(rock), current);
    EXPECT_EQ(script::to_native<Unit>(registry.find_unit(by_id)), rock);
    EXPECT_TRUE(registry.find_unit(UnitReference{4000, -1}).is_void());

    std::int32_t index = 7;
    const ScriptValue body = ScriptValue::from_object(barrel->body_by_index(0));
    EXPECT_EQ(registry.body_reference(body, index), by_network);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(script::to_native<Body>(registry.find_body(by_network, 0)), barrel->body_by_index(0));
    EXPECT_TRUE(registry.find_body(by_network, 5).is_void());
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

TEST_F(NetworkUnitRegistryTest, AJoiningClientGetsTheWorldAsASaveGame) {
    be_server();
    // Enough units for a save game of several segments.
    for (int i = 0; i < 40; ++i) spawn("barrel", {static_cast<float>(i * 10), 0, 0});
    Unit* crate = spawn("crate", {0, 0, 500});
    const std::int32_t crate_id = crate->network_id();
    spawn("rock");
    registry.send_world(network->find_or_create_connection(client.address));
    client.heard(*network);
    std::vector<UnitPacketLog::SegmentCopy> segments = std::move(client.host.segments);
    ASSERT_GE(segments.size(), 2u);
    const std::int32_t total = segments[0].total;
    EXPECT_EQ(segments.size(), static_cast<std::size_t>((total + 1299) / 1300));
    EXPECT_EQ(segments.back().bytes.size(), static_cast<std::size_t>(total - (segments.size() - 1) * 1300));

    // The client: only the whole world loads, in whatever order it came;
    // the level's own rock stays.
    world->delete_all_units();
    spawn("rock");
    be_client();
    const auto deliver = [&](const UnitPacketLog::SegmentCopy& segment, const NetworkAddress& from) {
        receive<SaveGameSegmentPacket>(19, from, [&](SaveGameSegmentPacket& p) {
            p.transfer_id = segment.transfer;
            p.segment_index = segment.index;
            p.total_size = segment.total;
            std::copy(segment.bytes.begin(), segment.bytes.end(), p.data.begin());
        });
    };
    deliver(segments[0], client.address);  // not the server: dropped
    for (std::size_t i = segments.size(); i-- > 1;) {
        deliver(segments[i], server.address);
        deliver(segments[i], server.address);
    }
    EXPECT_EQ(count("barrel"), 0u);
    EXPECT_TRUE(server.heard(*network).empty());
    deliver(segments[0], server.address);
    EXPECT_EQ(count("barrel"), 40u);
    EXPECT_EQ(count("rock"), 1u);
    Unit* copy = registry.find_unit(crate_id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), idstring("crate"));
    EXPECT_EQ(copy->local_position(), (Vector3{0, 0, 500}));
    EXPECT_EQ(registry.units_by_id().size(), 41u);
    EXPECT_EQ(network->save_game_reception.transfer_id, -1);

    // A world the client cannot read is refused whole and said so: a unit
    // placed at no number, one turned by no unit quaternion (which no unit
    // can be spawned with), then a save cut short.
    const std::string refused = "[Network] The world the server sent could not be loaded: ";
    enum Damage { not_finite, degenerate, cut_short };
    for (const Damage damage : {not_finite, degenerate, cut_short}) {
        const bool cut = damage == cut_short;
        std::vector<std::string> lines;
        network_handlers().log = [&lines](const std::string& line) { lines.push_back(line); };
        std::vector<std::uint8_t> bytes;
        for (const auto& segment : segments)
            bytes.insert(bytes.end(), segment.bytes.begin(), segment.bytes.end());
        // The first record's position and rotation: past the header (12
        // bytes), its key and its type's name index.
        const std::uint8_t nan[] = {0x00, 0x00, 0xC0, 0x7F};
        const GQuat flat{0, 0, 0, 5.4e-20f};
        if (damage == degenerate) {
            std::memcpy(bytes.data() + 30, &flat, sizeof flat);
        } else {
            std::copy(std::begin(nan), std::end(nan), bytes.begin() + 18);
        }
        if (cut) bytes.resize(bytes.size() / 2);
        const auto sent = static_cast<std::int32_t>(bytes.size());
        const std::size_t answers =
            network->find_or_create_connection(server.address).reliable_sender().pending_count();
        for (std::int32_t i = 0; i < SaveGameSegmentPacket::segment_count(sent); ++i) {
            UnitPacketLog::SegmentCopy segment{
                static_cast<std::uint16_t>(100 + damage), static_cast<std::uint16_t>(i), sent, {}};
            const std::size_t from = static_cast<std::size_t>(i) * 1300;
            segment.bytes.assign(
                bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + 1300)));
            deliver(segment, server.address);
        }
        network_handlers().log = {};
        ASSERT_EQ(lines.size(), 1u) << damage;
        EXPECT_EQ(lines[0].rfind(refused, 0), 0u) << lines[0];
        if (damage == not_finite) {
            EXPECT_NE(lines[0].find("not finite"), std::string::npos) << lines[0];
        }
        if (damage == degenerate) {
            EXPECT_NE(lines[0].find("(unit 1 of 41) holds a rotation"), std::string::npos) << lines[0];
        }
        EXPECT_EQ(count("barrel"), 40u) << "nothing was applied";
        // Nor is the server told that this client has the world.
        EXPECT_EQ(network->find_connection(server.address)->reliable_sender().pending_count(), answers)
            << damage;
        EXPECT_EQ(network->save_game_reception.transfer_id, 100 + damage) << "the reception stays whole";
    }

    // The server hears that the client has the world.
    const std::int32_t epoch = registry.stats_epoch();
    network->make_packet(24)->on_receive(network->find_or_create_connection(server.address), {});
    EXPECT_EQ(registry.stats_epoch(), epoch + 1);
}

// A world that the save layout cannot hold is not sent: the network's log
// says so, and the server goes on.
TEST_F(NetworkUnitRegistryTest, AWorldTooLargeToSaveIsNotSentAndSaidSo) {
    be_server();
    spawn("barrel");
    save->main_script().save = [](KeyedScriptData& data) {
        for (std::size_t n = 0; n <= KeyedScriptData::max_written; ++n)
            data.save(idstring("world key " + std::to_string(n)), ScriptValue::from_number(1));
    };
    std::vector<std::string> lines;
    network_handlers().log = [&lines](const std::string& line) { lines.push_back(line); };
    registry.send_world(network->find_or_create_connection(client.address));
    network_handlers().log = {};
    client.heard(*network);
    EXPECT_TRUE(client.host.segments.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[Network] The world is not sent to 127.0.0.2:7000: [Save] The script data of the world holds "
              "65536 entries; a save holds at most 65535");
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

std::size_t lines_of(const std::vector<std::string>& log, const std::string& line) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), line));
}

TEST_F(NetworkUnitRegistryTest, StatesGoOutEveryTickAndPositionsUntilAcknowledged) {
    network->set_server(true);
    network->client_records.push_back({client.address, 0.0f});
    Unit* walker = spawn("walker");
    Unit* post = spawn("post", {10, 0, 0});
    Unit* crate = spawn("crate");
    for (Unit* unit : {walker, post, crate}) unit->set_driving("script");
    const std::string walker_state = "[UnitPacket " + std::to_string(walker->network_id()) + "]";
    const std::string post_position = "[UnitPositionPacket " + std::to_string(post->network_id()) + "]";

    std::vector<std::string> log = client.heard(*network);
    EXPECT_GE(lines_of(log, walker_state), 10u) << "one a send tick";
    EXPECT_GE(lines_of(log, post_position), 1u);
    EXPECT_LE(lines_of(log, post_position), 3u) << "only until the client acknowledged it";
    EXPECT_EQ(lines_of(log, "[UnitPacket " + std::to_string(crate->network_id()) + "]"), 0u)
        << "a \"spawn\" unit only appears and goes";
    EXPECT_EQ(registry.position_wait_since(), 0.0f);

    // Within one quantisation step nothing is due; a step further, it is.
    post->assign_position({10.3f, 0, 0});
    EXPECT_EQ(lines_of(client.heard(*network), post_position), 0u);
    post->assign_position({15, 0, 0});
    EXPECT_GE(lines_of(client.heard(*network), post_position), 1u);
}

TEST_F(NetworkUnitRegistryTest, AUnitAtRestGoesOutUntilItsStateWasSentAndAgainWhenItMoves) {
    network->set_server(true);
    network->client_records.push_back({client.address, 0.0f});
    Unit* walker = spawn("walker");
    walker->set_driving("script");
    const std::string state = "[UnitPacket " + std::to_string(walker->network_id()) + "]";
    EXPECT_GE(lines_of(client.heard(*network), state), 1u);

    // At rest: its body asleep, no update pending, nothing moved since sent.
    SceneModel& model = *walker->scene_model();
    model.bodies()[0]->deactivate();
    for (int i = 0; i < 4 && model.update_flag(); ++i) {
        model.update_before_physics();
        model.update_after_physics();
        model.refresh_active();
    }
    ASSERT_FALSE(model.needs_update());
    EXPECT_EQ(lines_of(client.heard(*network), state), 0u);

    // Moved while its model's marks are already spent (as the world's step
    // spends them before the network's): it goes out again.
    walker->assign_position({40, 0, 0});
    model.update_before_physics();
    model.update_after_physics();
    model.refresh_active();
    // Its new state, then the same again a few times (states go out
    // unacknowledged: one lost datagram must not leave the client behind),
    // then nothing.
    EXPECT_EQ(lines_of(client.heard(*network), state),
              1u + static_cast<std::size_t>(NetworkUnitRegistry::rest_repeats));
    EXPECT_EQ(lines_of(client.heard(*network), state), 0u);
}

TEST_F(NetworkUnitRegistryTest, ReceivedStatesMoveTheServersUnitsSmoothly) {
    be_client();
    receive_spawn(7, server.address, "walker", 50);
    Unit* walker = registry.find_unit(50);
    ASSERT_NE(walker, nullptr);
    walker->set_driving("script");
    const auto state = [&](const NetworkAddress& from, std::int32_t id, Vector3 at, float time) {
        receive<UnitPacket>(12, from, [&](UnitPacket& p) {
            p.game_time = time;
            p.entries.push_back({id, at, GQuat{}});
        });
    };
    state(client.address, 50, {100, 0, 0}, 1.0f);  // not the server
    state(server.address, 51, {100, 0, 0}, 1.0f);  // unknown id
    EXPECT_EQ(registry.remote_state(walker), nullptr);
    const Vector3 start = network_position(*walker);
    state(server.address, 50, start + Vector3{100, 0, 0}, 2.0f);
    state(server.address, 50, start + Vector3{-100, 0, 0}, 1.5f);  // older: ignored
    ASSERT_NE(registry.remote_state(walker), nullptr);
    EXPECT_EQ(registry.remote_state(walker)->target_position(), (start + Vector3{100, 0, 0}));

    // Nothing moves while the game is paused.
    network->game_paused = true;
    registry.frame_step();
    EXPECT_EQ(network_position(*walker).x, start.x);
    network->game_paused = false;
    // A fifth of the way each frame (the scene places the root in between).
    registry.frame_step();
    EXPECT_NEAR(network_position(*walker).x, start.x + 20.0f, 0.01f);
    walker->scene_model()->root()->update_world_transform();
    registry.frame_step();
    EXPECT_NEAR(network_position(*walker).x, start.x + 36.0f, 0.01f);

    // The client's own unit is never moved by the server's states.
    receive_spawn(21, server.address, "buggy", 52);
    Unit* own = registry.find_unit(52);
    ASSERT_NE(own, nullptr);
    state(server.address, 52, {500, 0, 0}, 3.0f);
    EXPECT_EQ(registry.remote_state(own), nullptr);
}

// The server drives its own units and each client only those it owns: a
// client's states for any other unit are dropped.
TEST_F(NetworkUnitRegistryTest, TheServerTakesStatesOfAUnitFromItsOwnerOnly) {
    be_server();
    receive<ClientSpawnUnitPacket>(10, client.address, [](ClientSpawnUnitPacket& p) {
        p.unit_type = "scout";
        p.unit_id = 7;
    });
    ASSERT_EQ(registry.units_by_id().size(), 1u);
    Unit* owned = registry.units_by_id().begin()->second;
    Unit* own = spawn("walker");
    ASSERT_NE(own, nullptr);
    const auto state = [&](std::int32_t type, const NetworkAddress& from, const Unit& unit) {
        if (type == 12) {
            receive<UnitPacket>(12, from, [&](UnitPacket& p) {
                p.game_time = 1.0f;
                p.entries.push_back({unit.network_id(), {100, 0, 0}, GQuat{}});
            });
        } else {
            receive<UnitPositionPacket>(18, from, [&](UnitPositionPacket& p) {
                p.game_time = 1.0f;
                p.entries.push_back({unit.network_id(), {100, 0, 0}});
            });
        }
    };
    for (const std::int32_t type : {12, 18}) {
        SCOPED_TRACE(type);
        state(type, client.address, *own);
        state(type, other_client.address, *owned);
        EXPECT_EQ(registry.remote_state(own), nullptr);
        EXPECT_EQ(registry.remote_state(owned), nullptr);
    }
    state(18, client.address, *owned);
    EXPECT_NE(registry.remote_state(owned), nullptr);
}

// States without end, as a peer's packet could carry them before it was
// refused where read: the unit neither sticks at no place nor flies off
// beyond every bound, and its mover is not asked for a move without end.
TEST_F(NetworkUnitRegistryTest, StatesWithoutEndNeitherStickNorFlingAUnit) {
    be_client();
    receive_spawn(7, server.address, "runner", 60);
    Unit* runner = registry.find_unit(60);
    ASSERT_NE(runner, nullptr);
    ASSERT_NE(runner->active_mover(), nullptr);
    runner->set_driving("script");
    const auto state = [&](Vector3 at, float time) {
        receive<UnitPacket>(12, server.address, [&](UnitPacket& p) {
            p.game_time = time;
            p.entries.push_back({60, at, GQuat{}});
        });
    };
    const auto finite = [](const Vector3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3 start = network_position(*runner);
    state(start + Vector3{nan, 0, 0}, 0.5f);
    state(start + Vector3{50, 0, 0}, nan);
    ASSERT_NE(registry.remote_state(runner), nullptr);
    EXPECT_FALSE(registry.remote_state(runner)->has_target());
    // Two stamps a hair apart: the estimate is held to the top speed.
    state(start + Vector3{100, 0, 0}, 1e-38f);
    state(start + Vector3{200, 0, 0}, 2e-38f);
    const RemoteUnitState& remote = *registry.remote_state(runner);
    EXPECT_NEAR(remote.velocity().length(), RemoteUnitState::max_speed, 1.0f);
    for (int frame = 0; frame < 5; ++frame) {
        TimerManager::instance().game.advance(0.05f);
        registry.frame_step();
        ASSERT_TRUE(unit_update::frame_update(*runner));  // where the mover takes the unit's move
    }
    EXPECT_TRUE(finite(network_position(*runner)));
    EXPECT_TRUE(finite(runner->active_mover()->position));
    state(start + Vector3{300, 0, 0}, 3.0f);
    EXPECT_EQ(registry.remote_state(runner)->target_position(), (start + Vector3{300, 0, 0}));
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

TEST_F(NetworkUnitRegistryTest, MovingBodiesTravelAndApplyOnlyWhenNewer) {
    // The server sends the bodies of the barrel falling in its physics world.
    network->set_server(true);
    network->client_records.push_back({client.address, 0.0f});
    Unit* falling = spawn("barrel", {0, 0, 500});
    const std::int32_t id = falling->network_id();
    const std::vector<std::string> log = client.heard(*network);
    EXPECT_GE(lines_of(log, "[BodyPacket " + std::to_string(id) + ":0]"), 1u);
    world->delete_all_units();

    // A client takes body states from its server only, newer datagrams only.
    be_client();
    receive_spawn(7, server.address, "barrel", 60);
    Unit* barrel = registry.find_unit(60);
    ASSERT_NE(barrel, nullptr);
    const Body& body = *barrel->body_by_index(0);
    ASSERT_TRUE(body.is_dynamic() && body.in_world());
    const auto bodies = [&](const NetworkAddress& from, std::uint16_t datagram, Vector3 at) {
        Packet* const packet = network->make_packet(9);
        auto& states = static_cast<BodyPacket&>(*packet);
        states.current_unit = 60;
        states.add_body(0, at, GQuat{}, {}, {});
        states.add_body(7, at, GQuat{}, {}, {});  // no such body
        packet->on_receive(network->find_or_create_connection(from), {datagram, 0, 0});
    };
    TimerManager::instance().game.set_time(10.0f);
    bodies(client.address, 5, {1, 1, 1});
    EXPECT_FALSE(body.state_pending());
    struct Case {
        std::uint16_t datagram;
        bool applied;
    };
    // 65530 first; 5 is 11 later (wrapped); 65000 is far older than 5.
    for (const Case c : {Case{65530, true}, Case{5, true}, Case{65000, false}}) {
        bodies(server.address, c.datagram, {static_cast<float>(c.datagram), 0, 0});
        EXPECT_EQ(body.network_sequence() == c.datagram, c.applied) << c.datagram;
    }
    EXPECT_TRUE(body.state_pending());
    EXPECT_EQ(body.network_time(), 10.0f);
    TimerManager::instance().game.set_time(0.0f);
}

}  // namespace
}  // namespace kvr::test

namespace kvr::test {
namespace {

// "score" declares kills only; a unit's score block also holds an
// undeclared bonus. Installed for one test.
class StatsDefinitions {
public:
    StatsDefinitions() {
        XMLParser document;
        EXPECT_TRUE(document.parse_memory(
            "<rpc><statsblock name='score'><var name='kills' type='int' min='0' max='255'/></statsblock>"
            "<statsblock name='health'><var name='hp' type='int' min='0' max='255'/></statsblock></rpc>"));
        definitions.load(document.root);
        PacketDefinitions::install(&definitions);
    }
    ~StatsDefinitions() { PacketDefinitions::install(nullptr); }
    RPCDefinitions definitions;
};

StatsBlock* stats_block_of(const char* name,
                           std::initializer_list<std::pair<const char*, std::int32_t>> values) {
    auto* const block = new StatsBlock;
    block->set_name(idstring(name));
    for (const auto& [value, number] : values)
        block->set_value(block->add_value(idstring(value), StatsBlock::kind_number),
                         ScriptValue::from_int(number));
    return block;
}

void give_stats_blocks(Unit& unit) {
    unit.set_statsblocks(
        {stats_block_of("score", {{"kills", 0}, {"bonus", 1}}), stats_block_of("health", {{"hp", 100}})});
}

std::int32_t stat_of(const Unit& unit, const char* block, const char* value) {
    const StatsBlock* const stats = unit.statsblock(unit.find_statsblock(idstring(block)));
    return stats != nullptr
               ? static_cast<std::int32_t>(stats->get_value(stats->find_value(idstring(value))).to_number())
               : -1;
}

void set_stat(Unit& unit, const char* block, const char* value, std::int32_t number) {
    StatsBlock* const stats = unit.statsblock(unit.find_statsblock(idstring(block)));
    stats->set_value(stats->find_value(idstring(value)), ScriptValue::from_int(number));
}

class StatsBlockSyncTest : public NetworkUnitRegistryTest {
protected:
    // A score block for the id, as it arrives in a packet of the type.
    void receive_score(std::int32_t type, const NetworkAddress& from, std::int32_t id, std::int32_t kills) {
        std::unique_ptr<StatsBlock> values(stats_block_of("score", {{"kills", kills}}));
        auto* const sent = new ServerStatsblockPacket(0, UnitReference{id, -1}, values.get());
        sent->serialize();
        Packet* const packet = network->make_packet(type);
        PacketReader reader(sent->serialized_bytes(), static_cast<std::size_t>(sent->serialized_size()));
        packet->read_from(reader);
        packet->on_receive(network->find_or_create_connection(from), {});
    }

    StatsDefinitions stats;
    const std::string score = "[ServerStatsblockPacket score]";
    const std::string health = "[ServerStatsblockPacket health]";
};

TEST_F(StatsBlockSyncTest, TheServerOffersEachBlockUntilAcknowledgedAndAgainWhenItChanges) {
    be_server();
    Unit* scorer = spawn("scorer");
    give_stats_blocks(*scorer);
    for (LoggingPeer* peer : {&client, &other_client}) {
        const std::vector<std::string> log = peer->heard(*network);
        EXPECT_GE(lines_of(log, score), 1u);
        EXPECT_GE(lines_of(log, health), 1u);
    }
    other_client.heard(*network);
    std::vector<std::string> log = client.heard(*network);
    EXPECT_EQ(lines_of(log, score) + lines_of(log, health), 0u) << "acknowledged and unchanged";

    // An undeclared value changes nothing on the wire; a declared one does.
    set_stat(*scorer, "score", "bonus", 7);
    EXPECT_EQ(lines_of(client.heard(*network), score), 0u);
    set_stat(*scorer, "score", "kills", 3);
    log = client.heard(*network);
    EXPECT_GE(lines_of(log, score), 1u);
    EXPECT_EQ(lines_of(log, health), 0u);

    // A raised epoch, or a client joining again, makes every block due.
    registry.bump_stats_epoch();
    log = client.heard(*network);
    EXPECT_GE(lines_of(log, score), 1u);
    EXPECT_GE(lines_of(log, health), 1u);
    EXPECT_EQ(lines_of(client.heard(*network), score), 0u);
    registry.send_world(network->find_or_create_connection(client.address));
    EXPECT_GE(lines_of(client.heard(*network), score), 1u);
}

// A value outside its declared range travels as the nearest end of it, as
// the declaration orders, and the network's log says so once.
TEST_F(StatsBlockSyncTest, AValueOutsideItsRangeIsSentClampedAndSaidOnce) {
    be_server();
    Unit* scorer = spawn("scorer");
    give_stats_blocks(*scorer);
    set_stat(*scorer, "score", "kills", 300);
    std::vector<std::string> lines;
    network_handlers().log = [&lines](const std::string& line) { lines.push_back(line); };
    EXPECT_GE(lines_of(client.heard(*network), score), 1u);
    // Later ticks, and another value out of range, say nothing more.
    set_stat(*scorer, "score", "kills", 400);
    client.heard(*network);
    client.heard(*network);
    network_handlers().log = {};
    EXPECT_EQ(lines,
              std::vector<std::string>{"[Network] Stats block \"score\": value \"kills\" is 300, outside 0 "
                                       "to 255, the parameter's range; it is sent as 255 (said once)"});
}

TEST_F(StatsBlockSyncTest, AClientsBlocksReachTheServerFromTheOwnerOnlyAndGoOnToTheOthers) {
    be_server();
    receive<ClientSpawnUnitPacket>(10, client.address, [](ClientSpawnUnitPacket& p) {
        p.unit_type = "scout";
        p.unit_id = 7;
    });
    ASSERT_EQ(registry.units_by_id().size(), 1u);
    Unit* shell = registry.units_by_id().begin()->second;
    give_stats_blocks(*shell);
    const std::int32_t id = shell->network_id();

    receive_score(13, other_client.address, id, 5);  // not the owner
    receive_score(14, client.address, id, 5);        // a client sending as the server
    EXPECT_EQ(stat_of(*shell, "score", "kills"), 0);
    receive_score(13, client.address, id, 9);
    EXPECT_EQ(stat_of(*shell, "score", "kills"), 9);
    EXPECT_EQ(stat_of(*shell, "score", "bonus"), 1) << "undeclared values stay";
    receive_score(13, client.address, id + 1, 9);  // unknown id: nothing

    EXPECT_EQ(lines_of(client.heard(*network), score), 0u) << "never back to the owner";
    EXPECT_GE(lines_of(other_client.heard(*network), score), 1u);
}

// Texts that outgrow a datagram, or the writer's buffer, keep the block
// here: the network's log says so once, the server goes on, and the block
// goes again once it fits.
TEST_F(NetworkUnitRegistryTest, AStatsBlockTooLargeForADatagramStaysAndIsSaidOnce) {
    XMLParser document;
    std::string declared = "<rpc><statsblock name='score'>";
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
        declared += "<var name='" + std::string(name) + "' type='string'/>";
    ASSERT_TRUE(document.parse_memory(declared + "</statsblock></rpc>"));
    RPCDefinitions definitions;
    definitions.load(document.root);
    PacketDefinitions::install(&definitions);
    be_server();
    Unit* scorer = spawn("scorer");
    auto* const block = new StatsBlock;
    block->set_name(idstring("score"));
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
        block->add_value(idstring(name), StatsBlock::kind_string);
    block->register_members();
    scorer->set_statsblocks({block});
    const auto write = [block](std::initializer_list<std::size_t> lengths) {
        std::int32_t i = 0;
        for (const std::size_t length : lengths) block->set_string_at(i++, std::string(length, 'x'));
    };
    const std::string score = "[ServerStatsblockPacket score]";
    const std::string said = "[Network] The stats block \"score\" of unit " +
                             std::to_string(scorer->network_id()) + " (scorer) is not sent while ";
    struct Case {
        const char* what;
        std::initializer_list<std::size_t> lengths;
        const char* reason;
    };
    const Case cases[] = {
        {"past a datagram", {255, 255, 255, 255, 255, 195, 0}, "its values take "},
        {"past the writer's buffer", {250, 250, 250, 250, 250, 250, 250}, "its values take "},
        // Never cut to its length modulo 256 (300 bytes arrived as 44).
        {"past a length byte",
         {300, 0, 0, 0, 0, 0, 0},
         "it holds a text of 300 bytes, longer than the 255 a text travels with"},
    };
    std::size_t fitting = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.lengths);
        std::vector<std::string> lines;
        network_handlers().log = [&lines](const std::string& line) { lines.push_back(line); };
        EXPECT_EQ(lines_of(client.heard(*network), score), 0u);
        EXPECT_EQ(lines_of(client.heard(*network), score), 0u);
        network_handlers().log = {};
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(said + c.reason, 0), 0u) << lines[0];
        ++fitting;  // other values than those the client has
        write({fitting, fitting, fitting, fitting, fitting, fitting, fitting});
        EXPECT_GE(lines_of(client.heard(*network), score), 1u);
    }
    PacketDefinitions::install(nullptr);
}

TEST_F(StatsBlockSyncTest, AClientTakesTheServersBlocksButNeverForItsOwnUnits) {
    be_client();
    receive_spawn(7, server.address, "scorer", 50);
    Unit* remote = registry.find_unit(50);
    ASSERT_NE(remote, nullptr);
    give_stats_blocks(*remote);
    receive_score(14, client.address, 50, 4);  // not the server
    EXPECT_EQ(stat_of(*remote, "score", "kills"), 0);
    receive_score(14, server.address, 50, 4);
    EXPECT_EQ(stat_of(*remote, "score", "kills"), 4);
    remote->statsblock(remote->find_statsblock(idstring("score")))->set_write_protected(true);
    receive_score(14, server.address, 50, 8);
    EXPECT_EQ(stat_of(*remote, "score", "kills"), 4) << "a write-protected block keeps its values";

    // The client's own unit: its blocks go to the server, the server's stay out.
    receive_spawn(21, server.address, "scout", 52);
    Unit* own = registry.find_unit(52);
    ASSERT_NE(own, nullptr);
    give_stats_blocks(*own);
    receive_score(14, server.address, 52, 6);
    EXPECT_EQ(stat_of(*own, "score", "kills"), 0);
    EXPECT_GE(lines_of(server.heard(*network), "[ClientStatsblockPacket score]"), 1u);
}

// A block that lacks a declared value cannot take the packet: the packet is
// dropped and said, the block keeps its values, and the frame goes on.
TEST_F(StatsBlockSyncTest, AReceivedBlockLackingADeclaredValueIsDroppedAndSaid) {
    be_client();
    receive_spawn(7, server.address, "scorer", 50);
    Unit* remote = registry.find_unit(50);
    ASSERT_NE(remote, nullptr);
    remote->set_statsblocks({stats_block_of("score", {{"bonus", 1}})});
    std::vector<std::string> lines;
    network_handlers().log = [&lines](const std::string& line) { lines.push_back(line); };
    EXPECT_NO_THROW(receive_score(14, server.address, 50, 4));
    network_handlers().log = {};
    EXPECT_EQ(stat_of(*remote, "score", "bonus"), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[RPC] Value kills not found in statsblock."), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace kvr::test
