// The matchmaking object's game list: listing the hosted games, the
// entries' ids, names, keys and pings, the address under which a game is
// reached, the NAT negotiation that opens a way to a host behind a router,
// and this machine's public address.
#include <algorithm>
#include <string>

#include "online/matchmaking/gamespy.h"
#include "script/interned_name.h"
#include "script/libraries/script_vector.h"
#include "utility/math/random.h"
#include "utility/system/high_resolution_clock.h"

namespace kvr {

using script::interned;

const Gamespy::GameEntry* Gamespy::find_game(std::int32_t id) const {
    for (const GameEntry& entry : game_list_) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

Gamespy::GameEntry* Gamespy::find_game(std::int32_t id) {
    return const_cast<GameEntry*>(static_cast<const Gamespy&>(*this).find_game(id));
}

void Gamespy::start_listing_games(const std::string& filter) {
    if (!kit_running()) return;
    if (listing_games_) peer_->stop_listing();
    listing_games_ = true;
    peer_->start_listing(key_lists_[0], filter,
                         [this](bool success, std::string_view name, const platform::ServerHandle& server,
                                bool staging, std::int32_t kind, std::int32_t progress) {
                             listing_report(success, name, server, staging, kind, progress);
                         });
}

void Gamespy::stop_listing_games() {
    if (!kit_running()) return;
    if (listing_games_) peer_->stop_listing();
    listing_games_ = false;
}

void Gamespy::listing_report(bool success, std::string_view name, const platform::ServerHandle& server, bool staging,
                             std::int32_t kind, std::int32_t progress) {
    if (!success) {
        post_event(interned<"list_games_failed">());
        return;
    }
    // Every successful report takes an id, whatever its kind.
    GameEntry entry{std::string(name), server, staging, {}, false, ++game_id_counter_};
    bool changed = false;
    const auto same_server = [&](const GameEntry& listed) { return listed.server == server; };
    switch (kind) {
        case 0:
            game_list_.push_back(std::move(entry));
            changed = true;
            break;
        case 1:
            if (const auto found = std::find_if(game_list_.begin(), game_list_.end(), same_server);
                found != game_list_.end()) {
                found->name = std::move(entry.name);
                found->staging = staging;
                changed = true;
            }
            break;
        case 2:
            if (const auto found = std::find_if(game_list_.begin(), game_list_.end(), same_server);
                found != game_list_.end()) {
                game_list_.erase(found);
                changed = true;
            }
            break;
        case 3:
            game_list_.clear();
            changed = true;
            break;
        default:
            break;
    }
    listing_progress_ = progress;
    if (!changed) return;
    // One change event waits at a time, so scripts rebuild their lists once a frame.
    const script::idstring word = interned<"game_list_changed">();
    for (const Event& waiting : event_queue_) {
        if (waiting.word == word) return;
    }
    post_event(word);
}

script::ScriptVector* Gamespy::game_list() const {
    auto* ids = new script::ScriptVector(true);
    for (const GameEntry& entry : game_list_) ids->push_back(script::ScriptValue::from_int(entry.id));
    return ids;
}

std::string Gamespy::game_name(int id) const {
    const GameEntry* entry = find_game(id);
    return entry != nullptr ? entry->name : std::string();
}

int Gamespy::game_name_to_id(const std::string& name) const {
    for (const GameEntry& entry : game_list_) {
        if (entry.name == name) return entry.id;
    }
    return -1;
}

void Gamespy::game_update_keys(int id) {
    const GameEntry* entry = find_game(id);
    if (entry != nullptr && kit_running()) peer_->update_server(entry->server);
}

std::string Gamespy::game_key(int id, const std::string& key) const {
    const GameEntry* entry = find_game(id);
    return entry != nullptr && entry->server ? entry->server->server_key(key, "") : std::string();
}

std::string Gamespy::game_player_key(int id, int player, const std::string& key) const {
    const GameEntry* entry = find_game(id);
    return entry != nullptr && entry->server ? entry->server->player_key(player, key, "") : std::string();
}

std::string Gamespy::game_team_key(int id, int team, const std::string& key) const {
    const GameEntry* entry = find_game(id);
    return entry != nullptr && entry->server ? entry->server->team_key(team, key, "") : std::string();
}

int Gamespy::game_ping(int id) const {
    const GameEntry* entry = find_game(id);
    return entry != nullptr && entry->server ? entry->server->ping() : 0;
}

std::string Gamespy::game_address(int id) {
    GameEntry* entry = find_game(id);
    if (entry == nullptr) return {};
    if (!entry->address_requested && entry->server && kit_running()) {
        entry->address_requested = true;
        const platform::ServerRecord& server = *entry->server;
        if (!server.has_private_address()) {
            entry->address = server.public_address().text();
        } else if (server.public_address().address == peer_->local_public_address().address) {
            // Behind the same router: the host's own address reaches it.
            entry->address = server.private_address().text();
        } else if (server.reachable_directly()) {
            entry->address = server.public_address().text();
        } else {
            const auto cookie = static_cast<std::uint32_t>(
                static_cast<std::uint64_t>(HighResolutionClock().now()) % 0xFFFFFFFFULL +
                static_cast<std::uint64_t>(random_draw()) * 65536U);
            peer_->send_nat_cookie(server.public_address(), cookie);
            begin_nat_negotiation(cookie, 0, entry->id);
        }
    }
    return entry->address;
}

void Gamespy::nat_negotiate_request(std::uint32_t cookie) { begin_nat_negotiation(cookie, 1, 0); }

void Gamespy::begin_nat_negotiation(std::uint32_t cookie, std::int32_t client_index, std::int32_t game) {
    Network& network = network_for("NAT negotiation");
    // The kit may outlive this object: its callbacks find the object anew.
    const std::uint32_t generation = generation_;
    const auto alive = [generation]() -> Gamespy* {
        Gamespy* const gamespy = Gamespy::instance();
        return gamespy != nullptr && gamespy->generation_ == generation ? gamespy : nullptr;
    };
    platform::NatCallbacks callbacks;
    callbacks.progress = [alive](std::int32_t stage) {
        Gamespy* const gamespy = alive();
        if (gamespy == nullptr) return;
        if (stage == 1) gamespy->post_event(interned<"nat_negotiate_init_ack">());
        if (stage == 2) gamespy->post_event(interned<"nat_negotiate_connectping">());
    };
    callbacks.complete = [alive, game](std::int32_t result, const NetworkAddress& remote) {
        if (Gamespy* const gamespy = alive()) gamespy->nat_complete(game, result, remote);
    };
    kit_->begin_nat_negotiation(network.socket().handle(), cookie, client_index, std::move(callbacks));
}

void Gamespy::nat_complete(std::int32_t game, std::int32_t result, const NetworkAddress& remote) {
    if (result == 0) {
        const std::string address = remote.text();
        post_event(interned<"nat_negotiate_succeeded">(), {std::to_string(game), address});
        if (game != 0) {
            if (GameEntry* entry = find_game(game)) entry->address = address;
        }
        return;
    }
    const char* reason = result == 1 ? "deadbeatpartner" : result == 2 ? "inittimeout" : "unknown";
    post_event(interned<"nat_negotiate_failed">(), {std::to_string(game), reason});
}

void Gamespy::public_address(const NetworkAddress& address) {
    public_address_ = address;
    public_address_known_ = true;
}

std::string Gamespy::public_address() const { return public_address_known_ ? public_address_.text() : std::string(); }

}  // namespace kvr
