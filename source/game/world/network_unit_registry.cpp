#include "game/world/network_unit_registry.h"

#include <exception>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "animation/state_machine_instance.h"
#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/units/unit_database.h"
#include "game/units/unit_manager.h"
#include "game/world/save/save.h"
#include "game/world/save/save_stream.h"
#include "game/world/world.h"
#include "network/connection.h"
#include "network/game_packets.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/unpack_error.h"
#include "physics/physic.h"
#include "scene/model/scene_model.h"
#include "scene/object_3d.h"
#include "script/member_conversion.h"
#include "script/script_warning.h"
#include "utility/files/Archive.h"
#include "utility/math/random.h"

namespace kvr {

using script::idstring;
using script::ScriptValue;
using unit_database::NetworkSync;
using unit_database::UnitData;

namespace {

UnitManager* registry_world_units() {
    World* const world = World::instance();
    return world != nullptr ? world->unit_manager() : nullptr;
}

UnitData* registered_type(idstring type) {
    UnitManager* const units = registry_world_units();
    return units != nullptr ? units->factory().database().get_unit_data(type) : nullptr;
}

// The name of a type a peer announces, looked up without interning it: a
// text the name table never held names no registered type, and interning
// every fresh one a peer sends would grow the table for the life of the
// process. Empty when unknown.
idstring announced_type(const std::string& text) {
    const std::int32_t id = script::idstring_table::instance().find(text);
    if (id < 0) return {};
    const idstring name = idstring::from_id(id);
    return registered_type(name) != nullptr ? name : idstring();
}

// A client's spawn of a type this machine does not know goes nowhere: said
// the first time, counted after.
void refuse_unknown_type(const std::string& text, const NetworkAddress& from) {
    static std::int64_t refused = 0;
    if (refused++ == 0)
        network_log("[Network] " + from.text() + " announced a unit of type \"" + text.substr(0, 64) +
                    "\", which no unit type here is; it is neither built nor passed on (said once)");
}

// Modes "none" and "husk" live on each machine alone.
bool has_network_id(const UnitData& data) {
    return data.network_sync() != NetworkSync::none && data.network_sync() != NetworkSync::husk;
}

// The type other machines build for an announced unit.
idstring type_built_remotely(const UnitData& data, idstring announced) {
    return data.remote_unit().empty() ? announced : data.remote_unit();
}

Network* replicating_network() {
    Network* const network = Network::instance();
    return network != nullptr && network->role != Network::disconnected && network->replicate_units ? network
                                                                                                    : nullptr;
}

Unit* value_unit(const ScriptValue& value) { return script::to_native<Unit>(value); }

// A type whose name a spawn packet cannot carry whole (one length byte) is
// never announced: its units live on this machine alone, which is said once.
bool announceable(idstring type) {
    if (type.text().size() <= max_text_bytes) return true;
    static std::set<idstring> said;
    if (said.insert(type).second)
        network_log("[Network] The unit type \"" + type.text().substr(0, 40) + "...\" has a name of " +
                    std::to_string(type.text().size()) + " bytes, longer than the " +
                    std::to_string(max_text_bytes) + " a spawn packet carries; its units are not replicated");
    return false;
}

UnitReference unit_reference_of(const Unit* unit) {
    if (unit == nullptr) return {};
    return {unit->network_id(), unit->editor_id()};
}

}  // namespace

std::shared_ptr<NetworkUnitRegistry> NetworkUnitRegistry::shared() {
    // Lives for the process: units may be deleted after the registry's
    // library is gone from the handler table.
    static const std::shared_ptr<NetworkUnitRegistry> registry = std::make_shared<NetworkUnitRegistry>();
    return registry;
}

NetworkUnitRegistry& NetworkUnitRegistry::instance() { return *shared(); }

bool NetworkUnitRegistry::replicating_client() {
    const Network* const network = replicating_network();
    return network != nullptr && network->is_client();
}

void NetworkUnitRegistry::clear() {
    units_by_id_.clear();
    local_units_.clear();
    owners_.clear();
    remote_states_.clear();
    last_sent_states_.clear();
    acknowledged_positions_.clear();
    acknowledged_stats_.clear();
    unsent_stats_.clear();
    // The units behind them are about to go too.
    pending_client_units_.clear();
}

Unit* NetworkUnitRegistry::build(idstring type, const Vector3& position, const GQuat& rotation,
                                 const ScriptValue& spawn_value, std::int32_t network_id) {
    UnitManager* const units = registry_world_units();
    return units != nullptr ? units->spawn(type, position, rotation, spawn_value, network_id) : nullptr;
}

void NetworkUnitRegistry::file(std::uint16_t id, Unit* unit) {
    if (unit != nullptr) units_by_id_[id] = unit;
}

std::optional<std::uint16_t> NetworkUnitRegistry::allocate_id() {
    // Bounded: with every id registered the search would not end.
    if (units_by_id_.size() >= id_count) return std::nullopt;
    while (units_by_id_.count(next_network_id_) != 0) next_network_id_ = (next_network_id_ + 1) % id_count;
    const std::uint16_t id = next_network_id_;
    next_network_id_ = static_cast<std::uint16_t>((id + 1) % id_count);
    return id;
}

Unit* NetworkUnitRegistry::spawn_unit(idstring type, const Vector3& position, const GQuat& rotation,
                                      const ScriptValue& spawn_value) {
    Network* const network = replicating_network();
    if (network == nullptr) return build(type, position, rotation, spawn_value, -1);
    const UnitData* const data = registered_type(type);
    // An unknown type is the factory's to say, at the script's line.
    if (data == nullptr || !has_network_id(*data)) return build(type, position, rotation, spawn_value, -1);
    if (!announceable(type)) return build(type, position, rotation, spawn_value, -1);

    if (network->is_client()) {
        // The server brings every unit but the client's own.
        if (data->network_sync() != NetworkSync::client) return nullptr;
        const std::uint16_t client_id = next_client_unit_id_++;
        network->server_connection().send(
            new ClientSpawnUnitPacket(type.text(), position, rotation, client_id));
        Unit* const unit = build(type, position, rotation, spawn_value, -1);
        if (unit != nullptr) pending_client_units_[client_id] = unit;
        return unit;
    }

    const std::optional<std::uint16_t> id = allocate_id();
    if (!id) return nullptr;
    if (quiet_depth_ == 0)
        network->send_to_clients(new SpawnUnitPacket(type.text(), position, rotation, *id));
    Unit* const unit = build(type, position, rotation, spawn_value, *id);
    if (unit == nullptr) return nullptr;
    if (data->network_sync() == NetworkSync::client) local_units_.insert(unit);
    file(*id, unit);
    return unit;
}

void NetworkUnitRegistry::spawn_from_server(const SpawnUnitPacket& packet) {
    const idstring announced = announced_type(packet.unit_type);
    const UnitData* const data = announced.empty() ? nullptr : registered_type(announced);
    if (data == nullptr || !has_network_id(*data)) return;
    file(packet.unit_id,
         build(type_built_remotely(*data, announced), packet.position, packet.rotation, {}, packet.unit_id));
}

std::uint16_t NetworkUnitRegistry::spawn_for_client(const SpawnUnitPacket& packet, Connection& client) {
    Network* const network = Network::instance();
    // Only a type this server knows is given an id and passed on to the
    // other clients: a name nobody here knows could only grow their tables.
    const idstring announced = announced_type(packet.unit_type);
    const UnitData* const data = announced.empty() ? nullptr : registered_type(announced);
    if (data == nullptr) {
        refuse_unknown_type(packet.unit_type, client.peer());
        return next_network_id_;
    }
    const std::optional<std::uint16_t> allocated = allocate_id();
    // With every id in use the client's unit stays unassigned; the answer
    // names the id the search would have started from.
    if (!allocated || network == nullptr) return next_network_id_;
    const std::uint16_t id = *allocated;
    network->send_to_clients_except(
        new SpawnUnitPacket(packet.unit_type, packet.position, packet.rotation, id), client.peer());
    client.send(new AssignClientUnitIdPacket(packet.unit_id, id));
    Unit* const unit = build(type_built_remotely(*data, announced), packet.position, packet.rotation, {}, id);
    if (unit != nullptr) {
        file(id, unit);
        owners_[unit] = client.peer();
    }
    return id;
}

void NetworkUnitRegistry::assign_client_unit_id(std::uint16_t client_unit_id, std::uint16_t network_id) {
    const auto found = pending_client_units_.find(client_unit_id);
    if (found == pending_client_units_.end()) return;
    Unit* const unit = found->second;
    pending_client_units_.erase(found);
    if (unit == nullptr) return;
    unit->set_network_id(network_id);
    file(network_id, unit);
    local_units_.insert(unit);
}

ScriptValue NetworkUnitRegistry::spawn_unit_on_client(Connection& client, idstring type,
                                                      const Vector3& position, const GQuat& rotation) {
    Network* const network = Network::instance();
    if (network == nullptr || !network->is_server()) return {};
    if (client.peer().is_loopback()) {
        // This machine is the client: an ordinary server spawn.
        UnitManager* const units = registry_world_units();
        return ScriptValue::from_object(units != nullptr ? units->spawn_unit(type, position, rotation, {})
                                                         : nullptr);
    }
    const UnitData* const data = registered_type(type);
    if (data == nullptr) {
        std::vector<std::string_view> known;
        if (UnitManager* const units = registry_world_units()) {
            for (const auto& [name, record] : units->factory().database().units())
                known.push_back(name.text());
        }
        script::say_not_found("Network", "spawn_unit_on_client", "unit type", type.text(), "", known,
                              "no unit is spawned");
        return {};
    }
    if (data->network_sync() != NetworkSync::client) {
        script::warn("Network",
                     "spawn_unit_on_client: the unit type \"" + type.text() +
                         "\" is not kept by its client (<network sync=\"client\"/>); no unit is spawned");
        return {};
    }
    if (!announceable(type)) return {};
    const std::optional<std::uint16_t> id = allocate_id();
    if (!id) return {};
    client.send(new SpawnUnitOnClientPacket(type.text(), position, rotation, *id));
    network->send_to_clients_except(new SpawnUnitPacket(type.text(), position, rotation, *id), client.peer());
    Unit* const unit = build(type_built_remotely(*data, type), position, rotation, {}, *id);
    if (unit == nullptr) return {};
    file(*id, unit);
    owners_[unit] = client.peer();
    return ScriptValue::from_object(unit);
}

void NetworkUnitRegistry::accept_unit_on_client(const SpawnUnitPacket& packet) {
    // The owning client builds the announced type itself, whatever its mode.
    const idstring announced = announced_type(packet.unit_type);
    if (announced.empty()) return;
    Unit* const unit = build(announced, packet.position, packet.rotation, {}, packet.unit_id);
    if (unit == nullptr) return;
    file(packet.unit_id, unit);
    local_units_.insert(unit);
}

Unit* NetworkUnitRegistry::spawn_saved_unit(idstring type, const Vector3& position, const GQuat& rotation,
                                            std::int32_t network_id, bool mass_unit) {
    const UnitData* const data = registered_type(type);
    if (data == nullptr || data->network_sync() == NetworkSync::none) return nullptr;
    Unit* const unit = build(type_built_remotely(*data, type), position, rotation, {}, network_id);
    if (unit == nullptr) return nullptr;
    if (mass_unit && adopt_mass_unit) adopt_mass_unit(unit);
    if (network_id >= 0 && network_id < id_count) file(static_cast<std::uint16_t>(network_id), unit);
    return unit;
}

void NetworkUnitRegistry::delete_unit(Unit* unit) {
    if (unit == nullptr) return;
    Network* const network = replicating_network();
    if (network != nullptr && unit->network_id() != -1 && !unit->network_released()) {
        const auto id = static_cast<std::uint16_t>(unit->network_id());
        if (network->is_client()) {
            if (quiet_depth_ == 0) {
                // The server removes it everywhere, this copy included.
                if (is_local(unit)) network->server_connection().send(new ClientUnspawnUnitPacket(id));
                return;
            }
        } else if (quiet_depth_ == 0) {
            network->send_to_clients(new UnspawnUnitPacket(id));
        }
    }
    remove_unit(unit);
}

void NetworkUnitRegistry::unregister(Unit* unit) {
    if (unit == nullptr) return;
    if (unit->network_id() != -1) {
        const auto found = units_by_id_.find(static_cast<std::uint16_t>(unit->network_id()));
        if (found != units_by_id_.end() && found->second == unit) units_by_id_.erase(found);
    }
    local_units_.erase(unit);
    owners_.erase(unit);
    remote_states_.erase(unit);
    last_sent_states_.erase(unit);
    if (unit->network_id() != -1) forget_acknowledged(unit->network_id());
    // A deleted pending unit must not be touched by its late assignment.
    std::erase_if(pending_client_units_, [unit](const auto& entry) { return entry.second == unit; });
}

void NetworkUnitRegistry::remove_unit(Unit* unit) {
    if (unit == nullptr) return;
    unregister(unit);
    if (World* const world = World::instance()) world->remove_unit(unit);
}

void NetworkUnitRegistry::unspawn_from_server(std::uint16_t network_id) {
    if (Unit* const unit = find_unit(network_id)) remove_unit(unit);
}

void NetworkUnitRegistry::unspawn_for_client(std::uint16_t network_id, Connection& client) {
    Unit* const unit = find_unit(network_id);
    if (unit == nullptr) return;
    const auto owner = owners_.find(unit);
    // Only the owner may remove it.
    if (owner != owners_.end() && owner->second == client.peer()) delete_unit(unit);
}

void NetworkUnitRegistry::detach_unit(const ScriptValue& value) {
    Unit* const unit = value_unit(value);
    if (unit == nullptr) return;
    unregister(unit);
    unit->release_from_network();
}

Unit* NetworkUnitRegistry::find_unit(std::int32_t network_id) const {
    if (network_id < 0 || network_id >= id_count) return nullptr;
    const auto found = units_by_id_.find(static_cast<std::uint16_t>(network_id));
    return found != units_by_id_.end() ? found->second : nullptr;
}

NetworkAddress NetworkUnitRegistry::owner_of(const Unit* unit) const {
    const auto found = owners_.find(unit);
    return found != owners_.end() ? found->second : NetworkAddress::loopback(0);
}

bool NetworkUnitRegistry::takes_state_from(const Unit& unit, const NetworkAddress& from) const {
    if (is_local(&unit)) return false;
    const Network* const network = Network::instance();
    return network == nullptr || !network->is_server() || owner_of(&unit) == from;
}

NetworkAddress NetworkUnitRegistry::owner(const ScriptValue& unit) { return owner_of(value_unit(unit)); }

void NetworkUnitRegistry::send_world(Connection& client) {
    // A joining client has none of the blocks yet.
    std::erase_if(acknowledged_stats_,
                  [&client](const auto& entry) { return std::get<2>(entry.first) == client.peer(); });
    Save* const save = Save::instance();
    if (save == nullptr) return;
    auto* const store = new MemoryDataStore();
    Archive archive("memory", store, 0, 0, true);
    const std::string refused = "[Network] The world is not sent to " + client.peer().text() + ": ";
    try {
        save->write_world(archive);
    } catch (const SaveLimitError& error) {
        network_log(refused + error.what());
        return;
    }
    // A client takes no transfer of more segments than its 16-bit index
    // reaches.
    if (store->size() > std::uint64_t{max_world_segments} * SaveGameSegmentPacket::segment_size) {
        network_log(refused + "its save game of " + std::to_string(store->size()) + " bytes passes the " +
                    std::to_string(std::uint64_t{max_world_segments} * SaveGameSegmentPacket::segment_size) +
                    " a transfer holds");
        return;
    }
    const auto size = static_cast<std::int32_t>(store->size());
    const auto transfer = static_cast<std::uint16_t>(random_draw() % 32768);
    for (std::int32_t i = 0; i < SaveGameSegmentPacket::segment_count(size); ++i)
        client.send(new SaveGameSegmentPacket(transfer, static_cast<std::uint16_t>(i), store->data(), size));
}

bool NetworkUnitRegistry::load_world(const std::uint8_t* bytes, std::int32_t size) {
    Save* const save = Save::instance();
    if (save == nullptr) return false;
    Archive archive("memory", new ConstMemoryDataStore(bytes, static_cast<std::uint64_t>(size)), 0, size,
                    false);
    // A save the server sent that cannot be read is refused whole; it must
    // not end the frame that received it.
    try {
        save->read_world(archive);
    } catch (const std::exception& error) {
        network_log(std::string("[Network] The world the server sent could not be loaded: ") + error.what());
        return false;
    }
    return true;
}

bool NetworkUnitRegistry::syncs_stats_blocks(std::int32_t network_id) {
    const Unit* const unit = find_unit(network_id);
    return unit != nullptr && unit->unit_data() != nullptr && !unit->unit_data()->sync_statsblocks().empty();
}

UnitReference NetworkUnitRegistry::unit_reference(const ScriptValue& value, ScriptValue& unit) {
    Unit* const found = value_unit(value);
    unit = ScriptValue::from_object(found);
    return unit_reference_of(found);
}

ScriptValue NetworkUnitRegistry::find_unit(const UnitReference& reference) {
    if (reference.network_id != -1) return ScriptValue::from_object(find_unit(reference.network_id));
    if (reference.unit_id != -1) return ScriptValue::from_object(Unit::find_by_id(reference.unit_id));
    return {};
}

UnitReference NetworkUnitRegistry::body_reference(const ScriptValue& value, std::int32_t& index) {
    const Body* const body = script::to_native<Body>(value);
    const Unit* const unit = body != nullptr ? body->unit() : nullptr;
    index = unit != nullptr ? unit->get_body_index(body->name()) : -1;
    return unit_reference_of(unit);
}

ScriptValue NetworkUnitRegistry::find_body(const UnitReference& reference, std::int32_t index) {
    const Unit* const unit = value_unit(find_unit(reference));
    if (unit == nullptr || index < 0) return {};
    return ScriptValue::from_object(unit->body_by_index(index));
}

std::int32_t NetworkUnitRegistry::object_number(const ScriptValue& unit_value,
                                                const ScriptValue& object_value) {
    const Unit* const unit = value_unit(unit_value);
    const Object3D* const object = script::to_native<Object3D>(object_value);
    if (unit == nullptr || object == nullptr || unit->scene_model() == nullptr) return -1;
    const std::vector<Object3D*>& objects = unit->scene_model()->objects();
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->name() == object->name()) return static_cast<std::int32_t>(i);
    return -1;
}

ScriptValue NetworkUnitRegistry::find_object(const ScriptValue& unit_value, std::int32_t number) {
    const Unit* const unit = value_unit(unit_value);
    if (unit == nullptr || number < 0 || unit->scene_model() == nullptr) return {};
    const std::vector<Object3D*>& objects = unit->scene_model()->objects();
    return static_cast<std::size_t>(number) < objects.size() ? ScriptValue::from_object(objects[number])
                                                             : ScriptValue();
}

std::int32_t NetworkUnitRegistry::state_number(const ScriptValue& unit_value, const std::string& name) {
    const Unit* const unit = value_unit(unit_value);
    if (unit == nullptr || unit->anim_state_machine() == nullptr) return -1;
    return unit->anim_state_machine()->state_number(idstring(name));
}

std::string NetworkUnitRegistry::state_name(const ScriptValue& unit_value, std::int32_t number) {
    const Unit* const unit = value_unit(unit_value);
    if (unit == nullptr || unit->anim_state_machine() == nullptr) return {};
    return std::string(unit->anim_state_machine()->state_name(number).text());
}

}  // namespace kvr
