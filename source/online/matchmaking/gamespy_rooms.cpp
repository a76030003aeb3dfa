// The matchmaking object's rooms: the title, group and staging rooms, the
// group and player lists, messages, per-player queries, kicks, the ready
// states and the game start.
#include <array>
#include <cmath>
#include <string>

#include "online/matchmaking/gamespy.h"
#include "script/interned_name.h"
#include "script/variant.h"

namespace kvr {

using platform::RoomIndex;
using script::interned;

namespace {

std::string join_failure_reason(std::int32_t result) {
    static constexpr std::array<const char*, 9> reasons = {"full",         "invite_only",  "banned",
                                                           "bad_password", "already_in_room", "no_title_set",
                                                           "no_connection", "auto_matching", "join_failed"};
    return result >= 1 && result <= 9 ? reasons[static_cast<std::size_t>(result - 1)] : "";
}

// The bit of a player flag word by its name; -1 for other names.
int flag_bit(script::idstring flag) {
    const std::array<script::idstring, 7> names = {
        interned<"staging">(), interned<"ready">(), interned<"playing">(), interned<"away">(),
        interned<"host">(),    interned<"op">(),    interned<"voice">(),
    };
    for (std::size_t bit = 0; bit < names.size(); ++bit) {
        if (names[bit] == flag) return static_cast<int>(bit);
    }
    return -1;
}

}  // namespace

std::optional<RoomIndex> Gamespy::room_index() const {
    switch (current_room_) {
        case 1: return RoomIndex::title;
        case 2: return RoomIndex::group;
        case 3: return RoomIndex::staging;
        default: return std::nullopt;
    }
}

std::string Gamespy::main_room() const {
    switch (current_room_) {
        case 1: return "title";
        case 2: return "group";
        case 3: return "staging";
        default: return "none";
    }
}

std::string Gamespy::room_name() const {
    const std::optional<RoomIndex> room = room_index();
    return room && kit_running() ? peer_->room_name(*room) : std::string();
}

// The last room the kit confirms wins: staging over group over title.
void Gamespy::room_update() {
    current_room_ = 0;
    if (!kit_running()) return;
    if (peer_->in_room(RoomIndex::title)) current_room_ = 1;
    if (peer_->in_room(RoomIndex::group)) current_room_ = 2;
    if (peer_->in_room(RoomIndex::staging)) current_room_ = 3;
}

platform::JoinCallback Gamespy::join_callback() {
    return [this](bool success, std::int32_t result, RoomIndex) {
        if (success) {
            room_update();
            post_event(interned<"join_room_succeeded">());
        } else {
            post_event(interned<"join_room_failed">(), {join_failure_reason(result)});
        }
    };
}

void Gamespy::join_title_room() {
    if (kit_running()) peer_->join_title_room("", join_callback());
}

void Gamespy::leave_title_room(const std::string& reason) {
    if (!kit_running()) return;
    peer_->leave_room(RoomIndex::title, reason);
    room_update();
}

void Gamespy::join_group_room(int group) {
    if (kit_running()) peer_->join_group_room(group, join_callback());
}

void Gamespy::leave_group_room(const std::string& reason) {
    if (!kit_running()) return;
    peer_->leave_room(RoomIndex::group, reason);
    room_update();
}

void Gamespy::set_room_name(const std::string& name) {
    if (current_room_ == 3 && kit_running()) peer_->set_room_name(RoomIndex::staging, name);
}

void Gamespy::refresh_group_list() {
    if (refreshing_groups_ || !kit_running()) return;
    refreshing_groups_ = true;
    peer_->list_group_rooms(
        [this](bool success, const platform::GroupRoom& group) { group_report(success, group); });
}

void Gamespy::group_report(bool success, const platform::GroupRoom& group) {
    if (!success) {
        pending_group_list_.clear();
        refreshing_groups_ = false;
        return;
    }
    if (group.id != 0) {
        pending_group_list_.push_back({group.id, group.server, group.name, group.counts});
        return;
    }
    group_list_ = std::move(pending_group_list_);
    pending_group_list_.clear();
    refreshing_groups_ = false;
    post_event(interned<"group_list_refreshed">());
}

// Out of range: 0 and the empty text, rather than reading past the list.
int Gamespy::group_id(int index) const {
    return index >= 0 && index < num_groups() ? group_list_[static_cast<std::size_t>(index)].id : 0;
}

std::string Gamespy::group_name(int index) const {
    return index >= 0 && index < num_groups() ? group_list_[static_cast<std::size_t>(index)].name : std::string();
}

void Gamespy::refresh_player_list() {
    const std::optional<RoomIndex> room = room_index();
    if (!room || refreshing_players_ || !kit_running()) return;
    refreshing_players_ = true;
    peer_->enumerate_players(*room, [this](bool success, RoomIndex, std::int32_t index, std::string_view nick,
                                           std::uint32_t) {
        if (!success) {
            pending_player_list_.clear();
            refreshing_players_ = false;
        } else if (index == -1) {
            player_list_ = std::move(pending_player_list_);
            pending_player_list_.clear();
            refreshing_players_ = false;
            post_event(interned<"player_list_refreshed">());
        } else {
            pending_player_list_.emplace_back(nick);
        }
    });
}

std::string Gamespy::player(int index) const {
    return index >= 0 && index < num_players() ? player_list_[static_cast<std::size_t>(index)] : std::string();
}

void Gamespy::message_room(const std::string& text) {
    if (const std::optional<RoomIndex> room = room_index(); room && kit_running()) peer_->message_room(*room, text, 0);
}

void Gamespy::message_player(const std::string& nick, const std::string& text) {
    if (room_index() && kit_running()) peer_->message_player(nick, text, 0);
}

void Gamespy::kick_player(const std::string& nick, const std::string& reason) {
    if (const std::optional<RoomIndex> room = room_index(); room && kit_running()) peer_->kick(*room, nick, reason);
}

bool Gamespy::is_player_host(const std::string& nick) const {
    const std::optional<RoomIndex> room = room_index();
    return room && kit_running() && peer_->is_host(nick, *room);
}

bool Gamespy::player_flag(const std::string& nick, script::idstring flag) const {
    const std::optional<RoomIndex> room = room_index();
    const int bit = flag_bit(flag);
    if (!room || bit < 0 || !kit_running()) return false;
    return (peer_->player_flags(nick, *room).value_or(0) >> bit & 1U) != 0;
}

int Gamespy::player_ping(const std::string& nick) const {
    return kit_running() ? peer_->player_ping(nick).value_or(-1) : -1;
}

void Gamespy::create_staging_room(const std::string& name, int max_players, const std::string& password) {
    if (!kit_running()) return;
    Network& network = network_for("create_staging_room");
    peer_->create_staging_room(name, max_players, password, network.socket().handle(), network.socket().bound_port(),
                               join_callback());
}

void Gamespy::join_staging_room(script::ScriptValue game, const std::string& password) {
    if (!kit_running()) return;
    const script::Variant which(game);
    const GameEntry* entry = nullptr;
    if (which.kind == script::Variant::kind_number) {
        if (!std::isnan(which.as_number())) entry = find_game(which.as_integer());
    } else if (which.kind == script::Variant::kind_string) {
        for (const GameEntry& listed : game_list_) {
            if (listed.name == which.as_string()) {
                entry = &listed;
                break;
            }
        }
    }
    if (entry != nullptr) peer_->join_staging_room(entry->server, password, join_callback());
}

void Gamespy::leave_staging_room(const std::string& reason) {
    if (!kit_running()) return;
    peer_->leave_room(RoomIndex::staging, reason);
    room_update();
}

void Gamespy::set_ready(bool ready) {
    if (kit_running()) peer_->set_ready(ready);
}

bool Gamespy::are_all_ready() const { return kit_running() && peer_->are_all_ready(); }

void Gamespy::start_game() {
    if (!kit_running()) return;
    Network& network = network_for("start_game");
    NetworkAddress here = peer_->local_public_address();
    const auto port = static_cast<std::uint16_t>(network.socket().bound_port());
    here.port_field = {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
    peer_->start_game(here.text(), 0);
}

void Gamespy::start_playing() {
    if (kit_running()) peer_->start_playing();
}

void Gamespy::stop_game() {
    if (kit_running()) peer_->stop_game();
}

bool Gamespy::is_playing() const { return kit_running() && peer_->is_playing(); }

// The kit's room and player reports.

void Gamespy::room_message(RoomIndex, std::string_view nick, std::string_view text, std::int32_t) {
    post_event(interned<"message">(), {std::string(nick), std::string(text)});
}

void Gamespy::room_utm(RoomIndex, std::string_view nick, std::string_view command, std::string_view parameters) {
    post_event(interned<"utm_message">(), {std::string(nick), std::string(command), std::string(parameters)});
}

void Gamespy::room_name_changed(RoomIndex) { post_event(interned<"room_name_changed">(), {room_name()}); }

void Gamespy::room_mode_changed(RoomIndex) { post_event(interned<"room_mode_changed">()); }

void Gamespy::player_message(std::string_view nick, std::string_view text, std::int32_t) {
    post_event(interned<"player_message">(), {std::string(nick), std::string(text)});
}

void Gamespy::player_utm(std::string_view nick, std::string_view command, std::string_view parameters) {
    post_event(interned<"player_utm_message">(), {std::string(nick), std::string(command), std::string(parameters)});
}

void Gamespy::ready_changed(std::string_view nick, bool ready) {
    post_event(interned<"ready_changed">(), {std::string(nick), ready ? "true" : "false"});
}

void Gamespy::game_started(const platform::ServerHandle& server, std::string_view message) {
    const std::string address = server != nullptr ? server->public_address().text() : std::string();
    post_event(interned<"game_started">(), {address, std::string(message)});
}

void Gamespy::player_joined(RoomIndex, std::string_view nick) {
    post_event(interned<"player_joined">(), {std::string(nick)});
}

void Gamespy::player_left(RoomIndex, std::string_view nick, std::string_view reason) {
    post_event(interned<"player_left">(), {std::string(nick), std::string(reason)});
}

void Gamespy::kicked(RoomIndex, std::string_view nick, std::string_view reason) {
    room_update();
    post_event(interned<"kicked">(), {std::string(nick), std::string(reason)});
}

void Gamespy::new_player_list(RoomIndex) { post_event(interned<"player_list_refreshed">()); }

void Gamespy::player_changed_nick(RoomIndex, std::string_view old_nick, std::string_view new_nick) {
    post_event(interned<"player_changed_nick">(), {std::string(old_nick), std::string(new_nick)});
}

void Gamespy::player_flags_changed(RoomIndex, std::string_view nick, std::uint32_t) {
    post_event(interned<"player_flags_changed">(), {std::string(nick)});
}

void Gamespy::ping(std::string_view nick, std::int32_t ping) {
    post_event(interned<"ping">(), {std::string(nick), std::to_string(ping)});
}

void Gamespy::cross_ping(std::string_view first, std::string_view second, std::int32_t ping) {
    post_event(interned<"cross_ping">(), {std::string(first), std::string(second), std::to_string(ping)});
}

void Gamespy::global_key_changed(std::string_view nick, std::string_view key, std::string_view value) {
    post_event(interned<"global_key_changed">(), {std::string(nick), std::string(key), std::string(value)});
}

void Gamespy::room_key_changed(RoomIndex, std::string_view nick, std::string_view key, std::string_view value) {
    post_event(interned<"room_key_changed">(), {std::string(nick), std::string(key), std::string(value)});
}

}  // namespace kvr
