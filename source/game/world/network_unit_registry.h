// The network's unit layer: which units exist on every machine of a network
// game, under which network id (0 to 4093, handed out by the server only),
// which client owns each one, and which of them this machine drives.
//
// Every spawn and deletion of the World passes through it: the unit
// manager's spawns reach spawn_unit through the World, the World's
// delete_unit reaches delete_unit. From this machine's role (Network:
// disconnected, server or client, with unit replication on or off) and the
// type's network mode ("none", "spawn", "bodies", "client", "husk") it
// decides whether a unit is spawned only here, spawned under an id and
// announced to the clients, announced to the server first (a client's own
// "client" unit, which learns its id from the server's answer) or not
// spawned at all (a client never spawns what the server drives). The
// receipt of the unit packets (network/game_packet_receipt.h) calls the
// receiving side after checking the sender.
//
// The tables hold units they do not own. Every road that destroys a unit
// goes through World::remove_unit, which forgets the unit here first, and
// the World clears the tables before it deletes all units; so no table
// outlives its unit.
//
// The machine that drives a unit sends its position (and rotation) at each
// send tick (network_unit_states.cpp): the server for every registered unit
// it drives or relays, a client for its own units. Positions alone are sent
// only while a peer has not acknowledged them. Received states move remote
// units smoothly (remote_unit_state.h); states for units this machine
// drives, or for ids it does not know, change nothing.
//
// One registry per process, made on first use and installed as the network
// library's unit layer at registration. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "game/world/remote_unit_state.h"

#include "network/network_address.h"
#include "network/network_handlers.h"
#include "network/reference_counted.h"
#include "network/rpc_packets.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

class UnitManager;

namespace kvr {

class Packet;
class Unit;

class NetworkUnitRegistry final : public NetworkUnitLayer {
public:
    // Ids run 0 to id_count - 1.
    static constexpr std::uint16_t id_count = 4094;
    // How many times more a state unit coming to rest sends its last state.
    static constexpr std::int32_t rest_repeats = 3;

    static NetworkUnitRegistry& instance();
    static std::shared_ptr<NetworkUnitRegistry> shared();
    // Whether this machine is a client with unit replication on: then the
    // server's world is what a loaded save game re-creates.
    static bool replicating_client();

    NetworkUnitRegistry() = default;
    NetworkUnitRegistry(const NetworkUnitRegistry&) = delete;
    NetworkUnitRegistry& operator=(const NetworkUnitRegistry&) = delete;

    // Forgets every registered unit, owner and remote state; the counters,
    // the pending client units and the quiet depth stay.
    void clear();

    // The spawn road (see the top). Null when nothing was spawned here:
    // an unknown type, a unit the server brings, a failed build, or every
    // network id in use on the server.
    Unit* spawn_unit(script::idstring type, const Vector3& position, const GQuat& rotation,
                     const script::ScriptValue& spawn_value);
    // Server: the next free id from where the last search ended; none when
    // all 4094 are registered.
    std::optional<std::uint16_t> allocate_id();
    // A unit of a loaded save game on a replicating client, under its saved
    // id (-1: not registered); a saved mass unit goes to adopt_mass_unit.
    // Null for an unknown type or mode "none".
    Unit* spawn_saved_unit(script::idstring type, const Vector3& position, const GQuat& rotation,
                           std::int32_t network_id, bool mass_unit);

    // The removal road: a client asks the server to remove its own units
    // and leaves the server's alone; a server announces the removal unless
    // quiet. Ends in World::remove_unit.
    void delete_unit(Unit* unit);
    // Forgets the unit in every table (also as a pending client unit).
    void unregister(Unit* unit);
    // unregister, then World::remove_unit, announcing nothing.
    void remove_unit(Unit* unit);

    // The unit registered under the id, or null.
    using NetworkUnitLayer::find_unit;
    Unit* find_unit(std::int32_t network_id) const;
    // The owning client's address, or 127.0.0.1:0 for this machine.
    NetworkAddress owner_of(const Unit* unit) const;
    bool is_local(const Unit* unit) const { return local_units_.count(unit) != 0; }
    // Whether a received state or stats block of the registered unit may be
    // applied: never to a unit this machine drives; on the server only from
    // the client that owns the unit (the server drives every other one).
    bool takes_state_from(const Unit& unit, const NetworkAddress& from) const;

    void begin_quiet() { ++quiet_depth_; }
    void end_quiet() { --quiet_depth_; }
    std::int32_t quiet_depth() const { return quiet_depth_; }
    std::int32_t stats_epoch() const { return stats_epoch_; }
    const std::map<std::uint16_t, Unit*>& units_by_id() const { return units_by_id_; }
    const std::map<std::uint16_t, Unit*>& pending_client_units() const { return pending_client_units_; }

    // Set by the mass units: takes a spawned unit into their pools; false
    // when it does not.
    std::function<bool(Unit*)> adopt_mass_unit;

    // NetworkUnitLayer: RPC parameters.
    UnitReference unit_reference(const script::ScriptValue& value, script::ScriptValue& unit) override;
    script::ScriptValue find_unit(const UnitReference& reference) override;
    UnitReference body_reference(const script::ScriptValue& value, std::int32_t& index) override;
    script::ScriptValue find_body(const UnitReference& reference, std::int32_t index) override;
    std::int32_t object_number(const script::ScriptValue& unit, const script::ScriptValue& object) override;
    script::ScriptValue find_object(const script::ScriptValue& unit, std::int32_t number) override;
    std::int32_t state_number(const script::ScriptValue& unit, const std::string& name) override;
    std::string state_name(const script::ScriptValue& unit, std::int32_t number) override;

    // NetworkUnitLayer: the network's unit members.
    script::ScriptValue spawn_unit_on_client(Connection& client, script::idstring type, const Vector3& position,
                                             const GQuat& rotation) override;
    void detach_unit(const script::ScriptValue& unit) override;
    NetworkAddress owner(const script::ScriptValue& unit) override;
    // The world as a save game, in segments on the client's ordered
    // channel; nothing without a Save object. A world that the save layout
    // cannot hold, or of more than max_world_segments segments, is not
    // sent: the network's log says why.
    static constexpr std::int32_t max_world_segments = 32768;
    void send_world(Connection& client) override;
    bool load_world(const std::uint8_t* bytes, std::int32_t size) override;

    // NetworkUnitLayer: received unit packets.
    void spawn_from_server(const SpawnUnitPacket& packet) override;
    std::uint16_t spawn_for_client(const SpawnUnitPacket& packet, Connection& client) override;
    void assign_client_unit_id(std::uint16_t client_unit_id, std::uint16_t network_id) override;
    void accept_unit_on_client(const SpawnUnitPacket& packet) override;
    void unspawn_from_server(std::uint16_t network_id) override;
    void unspawn_for_client(std::uint16_t network_id, Connection& client) override;
    void bump_stats_epoch() override { ++stats_epoch_; }
    bool syncs_stats_blocks(std::int32_t network_id) override;

    // State synchronisation (network_unit_states.cpp).
    void frame_step() override;
    void send_states() override;
    float position_wait_since() override { return position_wait_since_; }
    void apply_unit_packet(const UnitPacket& packet, const NetworkAddress& from) override;
    void apply_position_packet(const UnitPositionPacket& packet, const NetworkAddress& from) override;
    void apply_body_packet(const BodyPacket& packet, const NetworkAddress& from, std::uint16_t datagram) override;
    // A peer has the positions of the packet.
    void positions_acknowledged(const UnitPositionPacket& packet, const NetworkAddress& peer);
    // Whether some peer lacks the position (by its quantised form).
    bool position_needed(const Unit& unit, const Vector3& position);
    bool position_needed_by(const Unit& unit, const Vector3& position, const NetworkAddress& peer) const;
    // Null while no state arrived for the unit.
    const RemoteUnitState* remote_state(const Unit* unit) const;

    // Stats blocks (network_unit_stats.cpp).
    bool stats_block_needed(const StatsblockPacket& packet, const NetworkAddress& peer) const;
    void stats_block_acknowledged(StatsblockPacket& packet, const NetworkAddress& peer) override;
    void apply_stats_block(const StatsblockPacket& packet, const NetworkAddress& from) override;

private:
    void send_stats_server();
    void send_stats_client();
    // The packet of the unit's block, serialised; null when the unit has no
    // block of that name, no definition names it, or its values cannot be
    // written or do not fit a datagram (said once in the network's log
    // until the block goes again).
    template <class P>
    P* build_stats_packet(Unit& unit, script::idstring name);
    void send_states_server();
    // Whether a state unit has anything new to send (network_unit_states.cpp).
    bool awake(Unit& unit) const;
    void send_states_client();
    void write_unit_state(Unit& unit, std::vector<Packet*>& unit_packets, std::vector<Packet*>& position_packets);
    // Appends the unit's moving synchronised bodies; `bytes`, when given,
    // ends as the estimated size of all the body packets.
    static void collect_bodies(Unit& unit, std::vector<Packet*>& body_packets, std::int32_t* bytes);
    // Forgets what peers acknowledged of the id.
    void forget_acknowledged(std::int32_t network_id);

    // Builds the unit through the World's unit manager; null without one.
    static Unit* build(script::idstring type, const Vector3& position, const GQuat& rotation,
                       const script::ScriptValue& spawn_value, std::int32_t network_id);
    // Files the unit under the id; a unit already there is forgotten.
    void file(std::uint16_t id, Unit* unit);

    std::uint16_t next_network_id_ = 0;
    std::uint16_t next_client_unit_id_ = 0;
    std::map<std::uint16_t, Unit*> units_by_id_;
    std::map<std::uint16_t, Unit*> pending_client_units_;
    std::set<Unit*, std::less<>> local_units_;
    std::map<const Unit*, NetworkAddress> owners_;
    std::int32_t stats_epoch_ = 0;
    std::int32_t quiet_depth_ = 0;
    std::map<const Unit*, std::unique_ptr<RemoteUnitState>> remote_states_;
    std::map<std::pair<std::int32_t, NetworkAddress>, Vector3> acknowledged_positions_;
    // The place and turn each state unit last went out with (server), and
    // how often since: a unit at rest there, its model not awake, is left
    // out of the send step once its last state went out `rest_repeats`
    // times more (states travel unacknowledged: one lost datagram must not
    // leave a client with a stale last state for good).
    struct SentState {
        Vector3 position;
        GQuat rotation;
        std::int32_t repeats = 0;
    };
    std::map<const Unit*, SentState> last_sent_states_;
    // Wall time since which a position waits for acknowledgement; 0: none.
    float position_wait_since_ = 0.0f;
    // The last stats-block packet each peer acknowledged, by (network id,
    // definition, peer).
    std::map<std::tuple<std::int32_t, std::int32_t, NetworkAddress>, Ref<StatsblockPacket>> acknowledged_stats_;
    // The blocks held back by build_stats_packet, by (network id, definition).
    std::set<std::pair<std::int32_t, std::int32_t>> unsent_stats_;
    // Reused by the server's send step.
    std::vector<Unit*> state_units_;
    std::vector<Unit*> body_units_;
    // Where the server's next pass over the body units starts.
    std::int32_t body_cursor_ = 0;
};

}  // namespace kvr
