// The matchmaking object's reporting of a hosted game: the registry of
// reporting keys, their declarations in the network settings, the values
// scripts set, and the answers to the service's questions.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "online/matchmaking/gamespy.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"

namespace kvr {

using script::interned;

namespace {

// The kit's predefined keys by id (1 to 29).
constexpr std::array<std::string_view, 29> standard_keys = {
    "hostname",  "gamename",     "gamever",     "hostport", "mapname",       "gametype",
    "gamevariant", "numplayers", "numteams",    "maxplayers", "gamemode",    "teamplay",
    "fraglimit", "teamfraglimit", "timeelapsed", "timelimit", "roundtime",   "roundelapsed",
    "password",  "groupid",      "player_",     "score_",   "skill_",        "ping_",
    "team_",     "deaths_",      "pid_",        "team_t",   "score_t",
};

constexpr std::array<std::string_view, 6> reporting_error_words = {"none", "socket", "bind", "dns", "nat",
                                                                   "nochallenge"};

}  // namespace

Gamespy::KeyName Gamespy::KeyName::from_kit_name(std::string_view name) {
    if (name.size() > 1 && name.ends_with('_')) return {std::string(name.substr(0, name.size() - 1)), 1};
    if (name.size() > 2 && name.ends_with("_t")) return {std::string(name.substr(0, name.size() - 2)), 2};
    return {std::string(name), 0};
}

std::string Gamespy::KeyName::kit_name() const {
    switch (kind) {
        case 1: return base + "_";
        case 2: return base + "_t";
        default: return base;
    }
}

void Gamespy::register_key(const KeyName& name, std::int32_t id) {
    if (const auto found = key_ids_.find(name); found != key_ids_.end()) {
        key_names_.erase(found->second);
        key_ids_.erase(found);
    }
    if (const auto found = key_names_.find(id); found != key_names_.end()) {
        key_ids_.erase(found->second);
        key_names_.erase(found);
    }
    key_ids_[name] = id;
    key_names_[id] = name;
}

void Gamespy::register_standard_keys() {
    for (std::size_t i = 0; i < standard_keys.size(); ++i)
        register_key(KeyName::from_kit_name(standard_keys[i]), static_cast<std::int32_t>(i + 1));
    next_key_id_ = first_custom_key;
}

std::int32_t Gamespy::key_id(const KeyName& name) const {
    const auto found = key_ids_.find(name);
    return found != key_ids_.end() ? found->second : -1;
}

const std::vector<std::uint8_t>& Gamespy::declared_keys(std::int32_t kind) const {
    return key_lists_.at(static_cast<std::size_t>(kind));
}

void Gamespy::read_key_definitions(const XMLNode& gamespy) {
    const std::string* const secret = gamespy.find_parameter(interned<"secret_key">(), nullptr);
    if (secret != nullptr) secret_key_ = *secret;
    for (const XMLNode* group : gamespy.children()) {
        if (group == nullptr || group->kind() != XMLNode::element) continue;
        std::int32_t kind = -1;
        if (group->name_id() == interned<"server_keys">()) kind = 0;
        if (group->name_id() == interned<"player_keys">()) kind = 1;
        if (group->name_id() == interned<"team_keys">()) kind = 2;
        if (kind < 0) continue;
        for (const XMLNode* key : group->children()) {
            if (key == nullptr || key->kind() != XMLNode::element) continue;
            const KeyName name{key->parameter("name"), kind};
            if (key_id(name) < 0) {
                // Ids past a byte cannot travel; names past the reserved room
                // would move the ones the kit points at.
                if (next_key_id_ > 255 || registered_key_names_.size() == reserved_key_names) {
                    std::fprintf(stderr,
                                 "[Gamespy] %s: reporting key \"%s\" is not reported: a title reports at "
                                 "most %zu keys of its own\n",
                                 key->location_text().c_str(), name.kit_name().c_str(), reserved_key_names);
                    continue;
                }
                register_key(name, next_key_id_);
                registered_key_names_.push_back(name.kit_name());
                if (kit_ != nullptr) kit_->register_key(next_key_id_, registered_key_names_.back());
                ++next_key_id_;
            }
            const std::int32_t id = key_id(name);
            KeyValues& defaults = kind == 0 ? server_values_ : kind == 1 ? player_defaults_ : team_defaults_;
            defaults[id] = key->parameter("default");
            key_lists_[static_cast<std::size_t>(kind)].push_back(static_cast<std::uint8_t>(id));
        }
    }
}

Gamespy::KeyValues& Gamespy::slot(std::vector<KeyValues>& slots, const KeyValues& defaults, std::int32_t index) {
    while (static_cast<std::int32_t>(slots.size()) <= index) slots.push_back(defaults);
    return slots[static_cast<std::size_t>(index)];
}

void Gamespy::set_server_key(const std::string& key, const std::string& value) {
    const std::int32_t id = key_id({key, 0});
    if (id >= 0) server_values_[id] = value;
}

// A slot the service cannot ask for (negative, or past max_slots) is ignored
// like an unknown key.
void Gamespy::set_player_key(int player, const std::string& key, const std::string& value) {
    const std::int32_t id = key_id({key, 1});
    if (id >= 0 && player >= 0 && player < max_slots)
        slot(player_values_, player_defaults_, player)[id] = value;
}

void Gamespy::set_team_key(int team, const std::string& key, const std::string& value) {
    const std::int32_t id = key_id({key, 2});
    if (id >= 0 && team >= 0 && team < max_slots) slot(team_values_, team_defaults_, team)[id] = value;
}

void Gamespy::start_reporting() {
    if (!kit_running()) return;
    Network& network = network_for("start_reporting");
    peer_->start_reporting(network.socket().handle(), network.socket().bound_port());
}

std::string Gamespy::server_key(std::int32_t key) { return server_values_[key]; }

std::string Gamespy::player_key(std::int32_t key, std::int32_t player) {
    if (player < 0 || player >= max_slots) return {};
    return slot(player_values_, player_defaults_, player)[key];
}

std::string Gamespy::team_key(std::int32_t key, std::int32_t team) {
    if (team < 0 || team >= max_slots) return {};
    return slot(team_values_, team_defaults_, team)[key];
}

std::vector<std::uint8_t> Gamespy::key_list(std::int32_t kind) {
    if (kind < 0 || kind > 2) return {};
    return key_lists_[static_cast<std::size_t>(kind)];
}

std::int32_t Gamespy::count(std::int32_t kind) {
    if (kind == 1) return std::clamp(num_game_players_, 0, max_slots);
    if (kind == 2) return std::clamp(num_game_teams_, 0, max_slots);
    return 0;
}

void Gamespy::reporting_error(std::int32_t kind, std::string_view text) {
    const std::string word =
        kind >= 0 && kind < 6 ? std::string(reporting_error_words[static_cast<std::size_t>(kind)]) : "unknown";
    post_event(interned<"qr_error">(), {word, std::string(text)});
}

}  // namespace kvr
