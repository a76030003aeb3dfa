// Any bytes as the world a replicating client receives from its server
// (NetworkUnitRegistry::load_world, the end of a save-game transfer), in a
// world that holds two units of saved types, one under a network id, and a
// unit of the level. The world is applied whole, or refused whole with one
// line in the network's log and nothing changed: the same units, in the
// same places. Then the world steps a frame; every unit keeps a finite
// place. Nothing crashes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/start_up.h"
#include "game/units/unit.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/world/network_unit_registry.h"
#include "game/world/save/save.h"
#include "game/world/world.h"
#include "network/game_packets.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/reference_counted.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "render/d3d9/d3d_render_device.h"
#include "render/render_system.h"
#include "render/rendering_environment.h"
#include "scene/object_database.h"

#include "box_model_file.h"
#include "input_file_system.h"

namespace {

using kvr::script::idstring;

constexpr const char* unit_types = R"(<units>
  <unit name="barrel" type="prop" slot="2"><model file="units\box\box.xml"/><network sync="bodies"/></unit>
  <unit name="crate" type="prop" slot="3"><model file="units\box\box.xml"/><network sync="spawn"/></unit>
  <unit name="rock" type="prop" slot="2"><model file="units\box\box.xml"/></unit>
</units>)";

constexpr const char* box_definition = R"(<dynamic_object>
<torvan file="units\box\box.mdl" orientation_object="root"/>
<object name="root"/>
<object name="box"/>
<body name="box_body"><shape name="box" collision_type="box"/></body>
</dynamic_object>)";

class WorldFiles final : public fuzz::MappedFileSystem {
public:
    std::string units = unit_types;
    std::string definition = box_definition;
    std::string model = fuzz::box_model_file();

    const std::string* find(const std::string& path) const override {
        if (path.ends_with("u_fuzz.xml")) return &units;
        if (path.ends_with("box.xml")) return &definition;
        if (path.ends_with("box.mdl")) return &model;
        return nullptr;
    }
    void list(std::vector<std::string>& names, const std::string&, const std::string&,
              bool directories) override {
        if (!directories) names.emplace_back("u_fuzz.xml");
    }
};

struct ClientWorld {
    ClientWorld() {
        kvr::start_up<kvr::StartUpLibrary::game_world>();
        fuzz::mounted<WorldFiles>();
        system.set_device(&device);
        kvr::init_havok_base_system();
        database.load("\\units");
        world.make_unit_manager(database, {});
        world.create_physics_world();
        network.role = kvr::Network::client_role;
        network.replicate_units = true;
        network.server_address = kvr::NetworkAddress::make(10, 0, 0, 4, 7000);
    }

    kvr::RenderingEnvironment environment;
    kvr::RenderSystem system{""};
    kvr::wd3d::D3DRenderDevice device;
    kvr::BodyTemplateDatabase templates;
    UnitDatabase database;
    World world{"\\data\\textures\\world\\"};
    kvr::Network network;
    kvr::Save save;
};

bool finite(const kvr::Matrix4& m) {
    return std::isfinite(m.m[3][0]) && std::isfinite(m.m[3][1]) && std::isfinite(m.m[3][2]);
}

// Every unit with its place, in the unit manager's order.
std::vector<std::pair<kvr::Unit*, std::string>> units_of(World& world) {
    std::vector<std::pair<kvr::Unit*, std::string>> units;
    for (kvr::Unit* unit : world.unit_manager()->units()) {
        const kvr::Matrix4& m = unit->world_matrix();
        units.emplace_back(unit, unit->name().text() + " " + std::to_string(m.m[3][0]) + " " +
                                     std::to_string(m.m[3][1]) + " " + std::to_string(m.m[3][2]));
    }
    return units;
}

}  // namespace

namespace fuzz::world_apply {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static ClientWorld* const here = new ClientWorld;
    kvr::NetworkUnitRegistry& registry = kvr::NetworkUnitRegistry::instance();
    UnitManager& units = *here->world.unit_manager();
    // What the server spawned earlier, and the level's own rock.
    registry.spawn_from_server(*new kvr::SpawnUnitPacket("barrel", {0, 0, 50}, {0, 0, 0, 1}, 7));
    units.spawn_unit(idstring("crate"), {100, 0, 50}, kvr::GQuat{}, {});
    units.spawn_unit(idstring("rock"), {0, 300, 0}, kvr::GQuat{}, {});
    const auto before = units_of(here->world);

    std::vector<std::string> lines;
    kvr::network_handlers().log = [&lines](const std::string& line) { lines.push_back(line); };
    registry.load_world(data, static_cast<std::int32_t>(size));
    kvr::network_handlers().log = {};
    if (lines.size() > 1) std::abort();
    if (lines.size() == 1 && units_of(here->world) != before) std::abort();

    here->world.update(1.0f / 30.0f);
    for (kvr::Unit* unit : units.units())
        if (!finite(unit->world_matrix())) std::abort();
    here->world.delete_all_units();
    registry.clear();
    auto& list = kvr::ReferenceCounted::deferred_release_list();
    while (!list.empty()) kvr::ReferenceCounted::release_all(list);
    return 0;
}

}  // namespace fuzz::world_apply
