// Any bytes as what a peer sends about units that exist, in a world with
// physics, movers and stats blocks. The first byte picks the case:
//   0: a client receives the world from its server as a save game: the
//      world's own save with the input's patches (a 16-bit offset and a byte
//      each) is sent in segments and applied once whole;
//   1: a client takes its server's states of the units the server spawned;
//   2: a server takes a client's states of the unit that client spawned.
// In 1 and 2 each packet is a type byte (unit, position and body states,
// the two stats-block kinds, save-game received, unit spawned), a length
// byte and that many body bytes, read as the connection reads them, and
// frames go by every fourth one (a physics step among them). Nothing
// crashes, and every unit and mover keeps a finite place. Each input ends as
// a frame does, so a long run stays flat.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "application/start_up.h"
#include "game/units/movers/mover.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/units/unit_update.h"
#include "game/world/network_unit_registry.h"
#include "game/world/remote_unit_state.h"
#include "game/world/save/save.h"
#include "game/world/world.h"
#include "network/connection.h"
#include "network/game_packets.h"
#include "network/network.h"
#include "network/reference_counted.h"
#include "network/rpc_definitions.h"
#include "network/rpc_packets.h"
#include "network/udp_socket.h"
#include "online/stats_block.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/object_3d.h"
#include "scene/object_database.h"
#include "script/libraries/timer_manager.h"
#include "utility/files/Archive.h"
#include "xml/xml_parser.h"

#include "box_model_file.h"
#include "input_file_system.h"

namespace {

using kvr::script::idstring;

constexpr std::string_view unit_types = R"(<units>
  <unit name="walker" type="prop" slot="3">
    <model file="units\box\box.xml"/><network sync="bodies"/><mover size="60 60 180"/>
  </unit>
  <unit name="crate" type="prop" slot="2"><model file="units\box\box.xml"/><network sync="bodies"/></unit>
  <unit name="buggy" type="prop" slot="3">
    <model file="units\box\box.xml"/><network sync="client"/><mover size="60 60 180"/>
  </unit>
</units>)";

constexpr std::string_view box_definition = R"(<dynamic_object>
<torvan file="units\box\box.mdl" orientation_object="root"/>
<object name="root"/>
<object name="box"/>
<body name="box_body"><shape name="box" collision_type="box"/></body>
</dynamic_object>)";

// "kills" travels quantized, "speed" as a raw float that may have no end.
constexpr std::string_view stats_declarations =
    "<rpc><statsblock name='score'><var name='kills' type='int' min='0' max='255'/>"
    "<var name='speed' type='float' step='0'/></statsblock></rpc>";

class UnitFiles final : public fuzz::MappedFileSystem {
public:
    std::string units{unit_types};
    std::string definition{box_definition};
    std::string model = fuzz::box_model_file();

    const std::string* find(const std::string& path) const override {
        if (path.ends_with("u_fuzz.xml")) return &units;
        if (path.ends_with("box.xml")) return &definition;
        if (path.ends_with("box.mdl")) return &model;
        return nullptr;
    }
    void list(std::vector<std::string>& names, const std::string&, const std::string&, bool directories) override {
        if (!directories) names.emplace_back("u_fuzz.xml");
    }
};

// The engine's pieces that a world with units needs, made once.
struct UnitWorld {
    UnitWorld() {
        kvr::start_up<kvr::StartUpLibrary::game_world>();
        fuzz::mounted<UnitFiles>();
        system.set_device(&device);
        kvr::init_havok_base_system();
        database.load("\\units");
        world.make_unit_manager(database, {});
        world.create_physics_world();
        kvr::XMLParser document;
        document.parse_memory(stats_declarations);
        definitions.load(document.root);
        kvr::PacketDefinitions::install(&definitions);
    }

    kvr::RenderingEnvironment environment;
    kvr::RenderSystem system{""};
    kvr::wd3d::D3DRenderDevice device;
    kvr::BodyTemplateDatabase templates;
    UnitDatabase database;
    World world{"\\data\\textures\\world\\"};
    kvr::Network network;
    kvr::Save save;
    kvr::RPCDefinitions definitions;
};

const kvr::NetworkAddress server = kvr::NetworkAddress::make(10, 0, 0, 4, 7000);
const kvr::NetworkAddress client = kvr::NetworkAddress::make(10, 0, 0, 5, 7000);

void end_unit_frame() {
    auto& list = kvr::ReferenceCounted::deferred_release_list();
    while (!list.empty()) kvr::ReferenceCounted::release_all(list);
}

void give_score(kvr::Unit& unit) {
    auto* const block = new kvr::StatsBlock;
    block->set_name(idstring("score"));
    block->set_value(block->add_value(idstring("kills"), kvr::StatsBlock::kind_number),
                     kvr::script::ScriptValue::from_int(0));
    block->set_value(block->add_value(idstring("speed"), kvr::StatsBlock::kind_number),
                     kvr::script::ScriptValue::from_number(1.0f));
    unit.set_statsblocks({block});
}

// A packet as the connection reads it from the peer, then received.
void arrive(kvr::Network& network, kvr::Packet& sent_or_empty, const std::uint8_t* body, std::size_t length,
            const kvr::NetworkAddress& from, std::uint16_t datagram) {
    kvr::PacketReader reader(body, length);
    try {
        sent_or_empty.read_from(reader);
        sent_or_empty.on_receive(network.find_or_create_connection(from), {datagram, 0, 0});
    } catch (const kvr::UnpackError&) {
    } catch (const kvr::PacketError&) {
    }
}

bool finite(const kvr::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void step_units(UnitWorld& here) {
    kvr::TimerManager::instance().game.advance(1.0f / 30.0f);
    // The physics step empties the kit's island book, which the bodies'
    // joins and leaves fill between steps.
    here.world.physics_world()->step(1.0f / 30.0f);
    kvr::NetworkUnitRegistry::instance().frame_step();
    const std::vector<kvr::Unit*> units = here.world.unit_manager()->units();
    for (kvr::Unit* unit : units) {
        if (!unit_update::frame_update(*unit)) continue;
        if (!finite(kvr::network_position(*unit))) std::abort();
        if (unit->active_mover() != nullptr && !finite(unit->active_mover()->position)) std::abort();
    }
}

void spawn_from(kvr::Network& network, kvr::SpawnUnitPacket* packet, const kvr::NetworkAddress& from) {
    packet->on_receive(network.find_or_create_connection(from), {});
}

void receive_save(UnitWorld& here, const std::uint8_t* data, std::size_t size) {
    // The world the server would send: a walker and a crate.
    here.network.set_server(true);
    for (const char* type : {"walker", "crate"})
        here.world.unit_manager()->spawn_unit(idstring(type), {0, 0, 100}, kvr::GQuat{}, {});
    auto* const store = new kvr::MemoryDataStore;
    Archive archive("memory", store, 0, 0, true);
    here.save.write_world(archive);
    std::vector<std::uint8_t> save(store->data(), store->data() + store->size());
    here.world.delete_all_units();
    if (save.empty()) return;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::size_t at = (std::size_t{data[i]} | std::size_t{data[i + 1]} << 8) % save.size();
        save[at] = data[i + 2];
    }
    here.network.role = kvr::Network::client_role;
    here.network.replicate_units = true;
    here.network.server_address = server;
    const auto total = static_cast<std::int32_t>(save.size());
    for (std::int32_t i = 0; i < kvr::SaveGameSegmentPacket::segment_count(total); ++i) {
        auto* const sent = new kvr::SaveGameSegmentPacket(7, static_cast<std::uint16_t>(i), save.data(), total);
        sent->serialize();
        arrive(here.network, *here.network.make_packet(19), sent->serialized_bytes(),
               static_cast<std::size_t>(sent->serialized_size()), server, static_cast<std::uint16_t>(i));
    }
    for (int frame = 0; frame < 4; ++frame) step_units(here);
}

}  // namespace

namespace fuzz::unit_packets {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static UnitWorld* const here = new UnitWorld;
    if (size == 0) return 0;
    kvr::Network& network = here->network;
    kvr::NetworkUnitRegistry& registry = kvr::NetworkUnitRegistry::instance();
    const int mode = data[0] % 3;
    if (mode == 0) {
        receive_save(*here, data + 1, size - 1);
    } else {
        kvr::NetworkAddress peer = server;
        if (mode == 1) {
            network.role = kvr::Network::client_role;
            network.replicate_units = true;
            network.server_address = server;
            spawn_from(network, new kvr::SpawnUnitPacket("walker", {0, 0, 100}, {0, 0, 0, 1}, 1), server);
            spawn_from(network, new kvr::SpawnUnitPacket("crate", {300, 0, 100}, {0, 0, 0, 1}, 2), server);
        } else {
            network.set_server(true);
            network.client_records.push_back({client, 0.0f});
            spawn_from(network, new kvr::ClientSpawnUnitPacket("buggy", {0, 0, 100}, {0, 0, 0, 1}, 1), client);
            peer = client;
        }
        for (const auto& [id, unit] : registry.units_by_id()) give_score(*unit);
        constexpr std::int32_t types[] = {9, 12, 13, 14, 18, 24, 25};
        std::size_t position = 1;
        std::uint16_t datagram = 0;
        while (position + 2 <= size) {
            const std::int32_t type = types[data[position] % std::size(types)];
            std::size_t length = data[position + 1];
            position += 2;
            if (length > size - position) length = size - position;
            arrive(network, *network.make_packet(type), data + position, length, peer, ++datagram);
            position += length;
            if (datagram % 4 == 0) step_units(*here);
        }
        step_units(*here);
    }
    here->world.delete_all_units();
    // The input ends as a frame does: a physics step, a send, and the
    // peers' connections dropped with them, so nothing piles up over a run.
    here->world.physics_world()->step(1.0f / 30.0f);
    network.send_tick();
    network.set_disconnected();
    network.client_records.clear();
    network.socket().reset_addresses() = {server, client};
    network.drop_failed_connections();
    network.socket().send_queue().clear();
    network.save_game_reception = {};
    end_unit_frame();
    return 0;
}

}  // namespace fuzz::unit_packets
