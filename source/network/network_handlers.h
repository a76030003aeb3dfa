// What the network needs of the layers above it, which fill it when they
// register (script/registry.h): the unit layer, through which RPC
// parameters name units, bodies, objects of a unit, animation states and
// effects, and through which the network's unit members and its frame
// reach the unit replication; and where the network's messages go.
//
// Until a unit layer is installed, NetworkUnitLayer's own answers stand:
// there are no units (the void value names none; any other value is not a
// unit or body, "Value is not of type <Unit> it is of type ..."), no
// objects or states (number -1, empty names), effects as the effect
// entries of the table answer, and the unit members, frame steps and
// received unit packets do nothing. The log writes a line to standard error
// unless replaced (tests silence it). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "network/network_address.h"
#include "network/quantizers.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class Connection;
class SpawnUnitPacket;
class BodyPacket;
class UnitPacket;
class UnitPositionPacket;
class StatsblockPacket;

class NetworkUnitLayer {
public:
    virtual ~NetworkUnitLayer() = default;

    // RPC parameters. `unit` receives the unit's own value (void: none).
    virtual UnitReference unit_reference(const script::ScriptValue& value, script::ScriptValue& unit);
    virtual script::ScriptValue find_unit(const UnitReference& reference);
    // The body's unit and its number in that unit (-1 without).
    virtual UnitReference body_reference(const script::ScriptValue& value, std::int32_t& index);
    virtual script::ScriptValue find_body(const UnitReference& reference, std::int32_t index);
    virtual std::int32_t object_number(const script::ScriptValue& unit, const script::ScriptValue& object);
    virtual script::ScriptValue find_object(const script::ScriptValue& unit, std::int32_t number);
    virtual std::int32_t state_number(const script::ScriptValue& unit, const std::string& name);
    virtual std::string state_name(const script::ScriptValue& unit, std::int32_t number);
    virtual std::int32_t effect_number(const std::string& name);
    virtual std::string effect_name(std::int32_t number);
    virtual std::int32_t physic_effect_number(const std::string& name);
    virtual std::string physic_effect_name(std::int32_t number);

    // The network's frame (network.h) and its unit members.
    virtual void frame_step() {}
    virtual void send_states() {}
    virtual void send_world(Connection&) {}
    // Replaces the world by the save game in the bytes (a client's received
    // world). False when the loader refused it (said in the log): the world
    // stays as it was.
    virtual bool load_world(const std::uint8_t* /*bytes*/, std::int32_t /*size*/) { return true; }
    virtual script::ScriptValue spawn_unit_on_client(Connection&, script::idstring, const Vector3&,
                                                     const GQuat&) {
        return {};
    }
    virtual void detach_unit(const script::ScriptValue&) {}
    // The address of the client that owns the unit, or the loopback address.
    virtual NetworkAddress owner(const script::ScriptValue&) { return NetworkAddress::loopback(0); }
    // The wall time since which a position waits for acknowledgement; 0
    // when none waits.
    virtual float position_wait_since() { return 0.0f; }

    // Received unit packets, once their sender passed the receipt's check
    // (game_packet_receipt.cpp). spawn_for_client answers the network id it
    // handed out for the client's unit. A type name a peer sends is looked
    // up without being interned, and a spawn of a type this machine does not
    // know is neither built nor passed on to other peers.
    virtual void spawn_from_server(const SpawnUnitPacket&) {}
    virtual std::uint16_t spawn_for_client(const SpawnUnitPacket&, Connection&) { return 0; }
    virtual void assign_client_unit_id(std::uint16_t /*client_unit_id*/, std::uint16_t /*network_id*/) {}
    virtual void accept_unit_on_client(const SpawnUnitPacket&) {}
    virtual void unspawn_from_server(std::uint16_t /*network_id*/) {}
    virtual void unspawn_for_client(std::uint16_t /*network_id*/, Connection&) {}
    // A peer has the world or a unit: every stats block is due again.
    virtual void bump_stats_epoch() {}
    // Whether the id names a registered unit whose stats blocks travel.
    virtual bool syncs_stats_blocks(std::int32_t /*network_id*/) { return false; }
    // A peer has the stats-block packet.
    virtual void stats_block_acknowledged(StatsblockPacket& /*packet*/, const NetworkAddress& /*peer*/) {}
    // A stats block arrived from the peer (checked to be the other side).
    virtual void apply_stats_block(const StatsblockPacket& /*packet*/, const NetworkAddress& /*from*/) {}
    // Unit states from the other side (the server, or one of its clients).
    virtual void apply_unit_packet(const UnitPacket&, const NetworkAddress& /*from*/) {}
    virtual void apply_position_packet(const UnitPositionPacket&, const NetworkAddress& /*from*/) {}
    // The datagram number orders body states.
    virtual void apply_body_packet(const BodyPacket&, const NetworkAddress& /*from*/, std::uint16_t /*datagram*/) {}
};

struct NetworkHandlers {
    // Null: the layer's own answers above.
    std::shared_ptr<NetworkUnitLayer> units;
    // The visual effects' numbers and names, which the layer's own answers
    // use (the effects library fills them); empty: -1 and the empty name.
    std::function<std::int32_t(const std::string& name)> effect_number;
    std::function<std::string(std::int32_t number)> effect_name;
    // The same for physics effects (the physics-effect library fills them).
    std::function<std::int32_t(const std::string& name)> physic_effect_number;
    std::function<std::string(std::int32_t number)> physic_effect_name;
    // Null: standard error.
    std::function<void(const std::string& line)> log;
};

// The process's table (Registry::handlers).
NetworkHandlers& network_handlers();
// The installed unit layer, or the one without units.
NetworkUnitLayer& network_unit_layer();
// One line to the network's log.
void network_log(const std::string& line);

}  // namespace kvr
