// The network unit registry's state synchronisation: which units' positions
// go out at each send tick, how received states reach the remote units, and
// the per-frame smoothing.
#include <algorithm>
#include <cmath>

#include "game/units/unit.h"
#include "game/units/unit_data.h"
#include "game/units/unit_update.h"
#include "game/world/network_unit_registry.h"
#include "network/connection.h"
#include "network/network.h"
#include "network/quantizers.h"
#include "network/state_packets.h"
#include "network/transmission_settings.h"
#include "physics/physic.h"
#include "scene/model/scene_model.h"
#include "script/libraries/timer_manager.h"

namespace kvr {

namespace {

using unit_database::NetworkSync;

// Position packets report their acknowledgement to the registry.
class TrackedPositionPacket final : public UnitPositionPacket {
public:
    void on_acknowledged(Connection& connection, const TransmissionDetails&) override {
        NetworkUnitRegistry::instance().positions_acknowledged(*this, connection.peer());
    }
};

Network* synchronising_network() {
    Network* const network = Network::instance();
    return network != nullptr && network->role != Network::disconnected && network->replicate_units &&
                   !network->game_paused
               ? network
               : nullptr;
}

float game_time_now() { return TimerManager::instance().game.time(); }

constexpr std::uint16_t stale_distance = 10000;

bool sends_bodies(const Unit& unit) { return unit.driving_mode() == Unit::driven_by_orientation_object; }

bool same_quantised_position(const Vector3& a, const Vector3& b) {
    const QuantizedFloat& q = game_quantizers().position;
    return q.code(a.x) == q.code(b.x) && q.code(a.y) == q.code(b.y) && q.code(a.z) == q.code(b.z);
}

}  // namespace

void NetworkUnitRegistry::forget_acknowledged(std::int32_t network_id) {
    std::erase_if(acknowledged_positions_, [network_id](const auto& entry) { return entry.first.first == network_id; });
    // A new unit under a reused id starts afresh.
    std::erase_if(acknowledged_stats_, [network_id](const auto& entry) { return std::get<0>(entry.first) == network_id; });
    std::erase_if(unsent_stats_, [network_id](const auto& entry) { return entry.first == network_id; });
}

const RemoteUnitState* NetworkUnitRegistry::remote_state(const Unit* unit) const {
    const auto found = remote_states_.find(unit);
    return found != remote_states_.end() ? found->second.get() : nullptr;
}

void NetworkUnitRegistry::send_states() {
    Network* const network = synchronising_network();
    if (network == nullptr) return;
    if (network->is_server()) {
        if (!network->client_records.empty()) send_states_server();
    } else {
        send_states_client();
    }
}

// The scene model's update marks are spent by the world's step before the
// network's, so a unit moved by its script each frame looks at rest there:
// a model still marked, or a place or turn other than the one last sent,
// counts as awake.
bool NetworkUnitRegistry::awake(Unit& unit) const {
    SceneModel* const model = unit.scene_model();
    if (model == nullptr) return false;
    if (model->update_flag() || model->needs_update()) return true;
    const auto sent = last_sent_states_.find(&unit);
    if (sent == last_sent_states_.end()) return true;
    const SentState& last = sent->second;
    const bool moved =
        !(last.position == network_position(unit)) || GQuat::differs(last.rotation, network_rotation(unit), 0.0f);
    return moved || last.repeats < rest_repeats;
}

void NetworkUnitRegistry::send_states_server() {
    Network& network = *Network::instance();
    state_units_.clear();
    body_units_.clear();
    for (const auto& [id, unit] : units_by_id_) {
        const unit_database::UnitData* const data = unit->unit_data();
        if (data == nullptr || data->network_sync() == NetworkSync::spawn || unit->link_parent() != nullptr) continue;
        if (sends_bodies(*unit)) {
            // Bodies asleep send nothing (collect_bodies).
            body_units_.push_back(unit);
        } else if (awake(*unit)) {
            state_units_.push_back(unit);
        }
    }
    // Round robin within the byte budget: under load every unit gets its turn.
    std::vector<Packet*> body_packets;
    const auto n = static_cast<std::int32_t>(body_units_.size());
    std::int32_t bytes = 0;
    for (std::int32_t visited = 0; visited < n * network.state_passes_per_send_tick; ++visited) {
        body_cursor_ %= n;
        collect_bodies(*body_units_[static_cast<std::size_t>(body_cursor_)], body_packets, &bytes);
        ++body_cursor_;
        if (bytes >= transmission_settings().client_byte_budget) break;
    }
    network.send_list_to_clients(body_packets);

    std::vector<Packet*> unit_packets;
    std::vector<Packet*> position_packets;
    for (std::int32_t pass = 0; pass < network.state_passes_per_send_tick; ++pass)
        for (Unit* unit : state_units_) write_unit_state(*unit, unit_packets, position_packets);
    network.send_list_to_clients(unit_packets);
    network.send_list_to_clients(position_packets);
    for (std::int32_t pass = 0; pass < network.state_passes_per_send_tick; ++pass) send_stats_server();
}

void NetworkUnitRegistry::send_states_client() {
    Network& network = *Network::instance();
    std::vector<Packet*> body_packets;
    std::vector<Packet*> unit_packets;
    std::vector<Packet*> position_packets;
    for (Unit* unit : local_units_) {
        if (unit->link_parent() != nullptr) continue;
        if (sends_bodies(*unit)) {
            collect_bodies(*unit, body_packets, nullptr);
        } else {
            write_unit_state(*unit, unit_packets, position_packets);
        }
    }
    Connection& server = network.server_connection();
    server.send_list(body_packets);
    server.send_list(unit_packets);
    server.send_list(position_packets);
    send_stats_client();
}

void NetworkUnitRegistry::write_unit_state(Unit& unit, std::vector<Packet*>& unit_packets,
                                           std::vector<Packet*>& position_packets) {
    const Vector3 position = network_position(unit);
    const unit_database::UnitData* const data = unit.unit_data();
    if (data == nullptr || data->sync_rotation()) {
        if (unit_packets.empty() || static_cast<UnitPacket*>(unit_packets.back())->is_full()) {
            auto* const packet = new UnitPacket;
            packet->game_time = game_time_now();
            unit_packets.push_back(packet);
        }
        const GQuat rotation = network_rotation(unit);
        static_cast<UnitPacket*>(unit_packets.back())->entries.push_back({unit.network_id(), position, rotation});
        const auto [last, first] = last_sent_states_.try_emplace(&unit, SentState{position, rotation, 0});
        if (!first) {
            SentState& sent = last->second;
            const bool same = sent.position == position && !GQuat::differs(sent.rotation, rotation, 0.0f);
            sent = {position, rotation, same ? sent.repeats + 1 : 0};
        }
        return;
    }
    if (!position_needed(unit, position)) return;
    if (position_wait_since_ == 0.0f) position_wait_since_ = TimerManager::instance().wall.time();
    if (position_packets.empty() || static_cast<UnitPositionPacket*>(position_packets.back())->is_full()) {
        auto* const packet = new TrackedPositionPacket;
        packet->game_time = game_time_now();
        position_packets.push_back(packet);
    }
    static_cast<UnitPositionPacket*>(position_packets.back())->entries.push_back({unit.network_id(), position});
}

void NetworkUnitRegistry::collect_bodies(Unit& unit, std::vector<Packet*>& body_packets, std::int32_t* bytes) {
    const SceneModel* const model = unit.scene_model();
    if (model == nullptr) return;
    const TransmissionSettings& settings = transmission_settings();
    const auto& in_bounds = unit_update::services().in_bounds;
    const auto last = [&body_packets] { return static_cast<BodyPacket*>(body_packets.back()); };
    bool added = false;
    const auto& bodies = model->bodies();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        Body& body = *bodies[i];
        if (!body.is_dynamic() || !body.in_world() || !body.awake() || !body.synchronized()) continue;
        const Vector3 position = body.position();
        const Vector3 velocity = body.velocity();
        const Vector3 spin = body.angular_velocity();
        const bool moved = (position - body.last_sent_position()).length() >= settings.change_threshold_1 ||
                           velocity.length() >= settings.change_threshold_2 ||
                           spin.length() >= settings.change_threshold_3;
        if (!moved) continue;
        if (in_bounds && !in_bounds(position)) {
            body.set_in_world(false, true);
            continue;
        }
        // The unit's packet is counted again once its bodies are in.
        if (!added && !body_packets.empty() && bytes != nullptr) *bytes -= last()->estimated_size();
        added = true;
        if (body_packets.empty() || last()->is_full()) {
            if (bytes != nullptr && !body_packets.empty()) *bytes += last()->estimated_size();
            body_packets.push_back(new BodyPacket);
        }
        last()->current_unit = unit.network_id();
        last()->add_body(static_cast<std::int32_t>(i), position, body.rotation(), velocity, spin);
        body.set_last_sent_position(position);
    }
    if (added && bytes != nullptr) *bytes += last()->estimated_size();
}

void NetworkUnitRegistry::apply_body_packet(const BodyPacket& packet, const NetworkAddress& from,
                                            std::uint16_t datagram) {
    const float now = game_time_now();
    for (const BodyGroup& group : packet.groups) {
        Unit* const unit = find_unit(group.network_id);
        if (unit == nullptr || unit->scene_model() == nullptr || !takes_state_from(*unit, from)) continue;
        const auto& bodies = unit->scene_model()->bodies();
        for (const BodyState& state : group.bodies) {
            if (state.body_index < 0 || static_cast<std::size_t>(state.body_index) >= bodies.size()) continue;
            Body& body = *bodies[static_cast<std::size_t>(state.body_index)];
            if (!body.is_dynamic() || !body.in_world()) continue;
            // A state from a datagram older than the last applied one, unless
            // that one is long gone (the numbers wrap).
            const auto distance = static_cast<std::uint16_t>(datagram - body.network_sequence());
            if (body.network_time() > 0.0f && distance >= stale_distance && std::abs(now - body.network_time()) < 300.0f)
                continue;
            body.set_network_state(state.position, state.rotation, state.linear_velocity, state.angular_velocity, now,
                                   datagram);
            unit->scene_model()->request_update(1);
        }
    }
}

bool NetworkUnitRegistry::position_needed(const Unit& unit, const Vector3& position) {
    Network* const network = Network::instance();
    if (network == nullptr) return false;
    if (network->is_client()) return position_needed_by(unit, position, network->server_address);
    for (const Network::ClientRecord& client : network->client_records)
        if (network->find_connection(client.address) != nullptr && position_needed_by(unit, position, client.address))
            return true;
    return false;
}

bool NetworkUnitRegistry::position_needed_by(const Unit& unit, const Vector3& position,
                                             const NetworkAddress& peer) const {
    const auto owner = owners_.find(&unit);
    if (owner != owners_.end() && owner->second == peer) return false;
    const auto acknowledged = acknowledged_positions_.find({unit.network_id(), peer});
    return acknowledged == acknowledged_positions_.end() || !same_quantised_position(acknowledged->second, position);
}

void NetworkUnitRegistry::positions_acknowledged(const UnitPositionPacket& packet, const NetworkAddress& peer) {
    position_wait_since_ = 0.0f;
    for (const UnitPositionState& entry : packet.entries) acknowledged_positions_[{entry.network_id, peer}] = entry.position;
}

void NetworkUnitRegistry::apply_unit_packet(const UnitPacket& packet, const NetworkAddress& from) {
    for (const UnitState& entry : packet.entries) {
        Unit* const unit = find_unit(entry.network_id);
        if (unit == nullptr || !takes_state_from(*unit, from)) continue;
        auto& state = remote_states_[unit];
        if (!state) state = std::make_unique<RemoteUnitState>(*unit, true);
        state->accept(entry.position, entry.rotation, packet.game_time);
    }
}

void NetworkUnitRegistry::apply_position_packet(const UnitPositionPacket& packet,
                                                const NetworkAddress& from) {
    for (const UnitPositionState& entry : packet.entries) {
        Unit* const unit = find_unit(entry.network_id);
        if (unit == nullptr || !takes_state_from(*unit, from)) continue;
        auto& state = remote_states_[unit];
        if (!state) state = std::make_unique<RemoteUnitState>(*unit, false);
        state->accept(entry.position, GQuat{}, packet.game_time);
    }
}

void NetworkUnitRegistry::frame_step() {
    if (synchronising_network() == nullptr) return;
    const float dt = TimerManager::instance().game.delta_time();
    for (auto& [unit, state] : remote_states_)
        if (!state->is_settled()) state->update(dt);
}

}  // namespace kvr
