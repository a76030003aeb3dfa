// The network unit registry's stats blocks: which blocks go to which peer at
// each send tick, what each peer acknowledged, and how received blocks reach
// the units.
#include <stdexcept>
#include <string>
#include <utility>

#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/world/network_unit_registry.h"
#include "network/connection.h"
#include "network/network.h"
#include "network/network_handlers.h"
#include "network/rpc_definitions.h"
#include "network/unpack_error.h"
#include "online/stats_block.h"

namespace kvr {

using script::idstring;

namespace {

using unit_database::NetworkSync;

const std::vector<idstring>& synced_blocks(const Unit& unit) {
    static const std::vector<idstring> none;
    const unit_database::UnitData* const data = unit.unit_data();
    return data != nullptr ? data->sync_statsblocks() : none;
}

}  // namespace

template <class P>
P* NetworkUnitRegistry::build_stats_packet(Unit& unit, idstring name) {
    const PacketDefinitions* const definitions = PacketDefinitions::current();
    const StatsBlock* const block = unit.statsblock(unit.find_statsblock(name));
    const std::int32_t definition = definitions != nullptr ? definitions->statsblock_number(name) : -1;
    if (block == nullptr || definition < 0) return nullptr;
    Ref<P> packet = new P(definition, UnitReference{unit.network_id(), -1}, block);
    packet->name = name;
    packet->epoch = stats_epoch_;
    // The values are the scripts': texts may outgrow the packet, a value
    // may be missing or of another kind than declared. Such a block stays
    // here, said once, until it can go again.
    std::string refusal;
    try {
        if (!Connection::fits_datagram(*packet))
            refusal = "its values take " + std::to_string(packet->serialized_size()) +
                      " bytes, more than a datagram holds";
    } catch (const TextTooLong& error) {
        refusal = std::string("it holds ") + error.what();
    } catch (const std::logic_error&) {
        refusal = "its values take more bytes than a datagram holds";
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    const std::pair<std::int32_t, std::int32_t> key{unit.network_id(), definition};
    if (refusal.empty()) {
        unsent_stats_.erase(key);
        return packet.get();
    }
    if (unsent_stats_.insert(key).second)
        network_log("[Network] The stats block \"" + name.text() + "\" of unit " +
                    std::to_string(unit.network_id()) + " (" + unit.name().text() + ") is not sent while " +
                    refusal);
    return nullptr;
}

void NetworkUnitRegistry::send_stats_server() {
    Network& network = *Network::instance();
    for (const auto& [id, unit] : units_by_id_) {
        const unit_database::UnitData* const data = unit->unit_data();
        if (data == nullptr || data->network_sync() == NetworkSync::spawn) continue;
        const NetworkAddress owner = owner_of(unit);
        for (const idstring name : data->sync_statsblocks()) {
            auto* const packet = build_stats_packet<ServerStatsblockPacket>(*unit, name);
            if (packet == nullptr) continue;
            // A client never gets the blocks of its own units.
            for (const Network::ClientRecord& client : network.client_records) {
                Connection* const connection = network.find_connection(client.address);
                if (connection != nullptr && !(owner == client.address) && stats_block_needed(*packet, client.address))
                    connection->send(packet);
            }
        }
    }
}

void NetworkUnitRegistry::send_stats_client() {
    Network& network = *Network::instance();
    for (Unit* unit : local_units_) {
        // Until the server named it, the unit has no id the server knows.
        if (unit->network_id() == -1) continue;
        for (const idstring name : synced_blocks(*unit)) {
            auto* const packet = build_stats_packet<ClientStatsblockPacket>(*unit, name);
            if (packet != nullptr && stats_block_needed(*packet, network.server_address))
                network.server_connection().send(packet);
        }
    }
}

bool NetworkUnitRegistry::stats_block_needed(const StatsblockPacket& packet, const NetworkAddress& peer) const {
    const auto found = acknowledged_stats_.find({packet.unit.network_id, packet.definition, peer});
    return found == acknowledged_stats_.end() || packet.differs(*found->second);
}

void NetworkUnitRegistry::stats_block_acknowledged(StatsblockPacket& packet, const NetworkAddress& peer) {
    if (find_unit(packet.unit.network_id) == nullptr) return;
    acknowledged_stats_[{packet.unit.network_id, packet.definition, peer}] = &packet;
}

void NetworkUnitRegistry::apply_stats_block(const StatsblockPacket& packet, const NetworkAddress& from) {
    Unit* const unit = find_unit(packet.unit.network_id);
    // A machine never takes the values of a unit it drives.
    if (unit == nullptr || !takes_state_from(*unit, from)) return;
    StatsBlock* const block = unit->statsblock(unit->find_statsblock(packet.name));
    if (block == nullptr) return;
    // Through a copy, so that a write-protected block keeps its own values,
    // and a block that lacks a declared value keeps all of them: the packet
    // is dropped and said, and the network's update goes on.
    StatsBlock received(*block);
    try {
        packet.read_values(received);
    } catch (const RPCStatsblockError& error) {
        network_log("[Network] The stats block \"" + packet.name.text() + "\" from " + from.text() +
                    " was not applied: " + error.what());
        return;
    }
    block->copy_from(received);
}

}  // namespace kvr
