// For the tests of the stand-in kit: a player with a kit of its own, a
// lobby whose callbacks it records as lines ("room_message 0 ace hello"),
// and a game socket whose datagrams for the kit it hands over each frame,
// as the network does. Players step until a condition holds.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/system_socket.h"
#include "platform/matchmaking/service_protocol.h"
#include "platform/matchmaking/stand_in_kit.h"
#include "support/wait_until.h"
#include "utility/math/random.h"

namespace kvr::test {

using platform::RoomIndex;

inline std::string room_word(RoomIndex room) { return std::to_string(static_cast<int>(room)); }

struct ServicePlayer final : platform::LobbyCallbacks {
    explicit ServicePlayer(const std::string& service)
        : kit(*platform::matchmaking_protocol::parse_address(service)), lobby(kit.create_lobby(*this)) {
        platform::Title title;
        title.game_name = "ironwakegd";
        title.pings = {true, false, true};
        title.cross_pings = {false, false, true};
        lobby->set_title(title);
        game = platform::udp_open();
        // A free port at random: the sockets layer does not say which it took.
        for (int attempt = 0; attempt < 100 && port == 0; ++attempt) {
            const auto candidate = static_cast<std::uint16_t>(40000 + random_draw() % 20000);
            if (platform::udp_bind(game, candidate)) port = candidate;
        }
    }
    ~ServicePlayer() {
        lobby.reset();
        platform::udp_close(game);
    }

    // The game socket's datagrams to the kit, then its processing.
    void frame() {
        std::uint8_t buffer[4096];
        for (;;) {
            NetworkAddress from;
            const platform::SocketTransfer got = platform::udp_receive_from(game, buffer, sizeof buffer, from);
            if (got.status == platform::SocketStatus::would_block) break;
            if (got.status != platform::SocketStatus::done) continue;
            if (got.bytes >= 2 && buffer[0] == 0xFE && buffer[1] == 0xFD) {
                lobby->parse_query(buffer, got.bytes, from);
            } else if (got.bytes >= 6 && buffer[0] == 0xFD && buffer[1] == 0xFC) {
                kit.nat_process(buffer, got.bytes, from);
            } else {
                game_datagrams.emplace_back(buffer, buffer + got.bytes);
            }
        }
        lobby->think();
        kit.nat_think();
    }

    bool heard(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::vector<std::string> heard_starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.starts_with(prefix)) found.push_back(line);
        }
        return found;
    }
    void note(std::string line) { lines.push_back(std::move(line)); }

    void disconnected(std::string_view reason) override { note("disconnected " + std::string(reason)); }
    void room_message(RoomIndex room, std::string_view nick, std::string_view text, std::int32_t) override {
        note("room_message " + room_word(room) + " " + std::string(nick) + " " + std::string(text));
    }
    void room_utm(RoomIndex, std::string_view, std::string_view, std::string_view) override { note("room_utm"); }
    void room_name_changed(RoomIndex room) override { note("room_name_changed " + room_word(room)); }
    void room_mode_changed(RoomIndex) override { note("room_mode_changed"); }
    void player_message(std::string_view nick, std::string_view text, std::int32_t) override {
        note("player_message " + std::string(nick) + " " + std::string(text));
    }
    void player_utm(std::string_view, std::string_view, std::string_view) override { note("player_utm"); }
    void ready_changed(std::string_view nick, bool ready) override {
        note("ready_changed " + std::string(nick) + (ready ? " 1" : " 0"));
    }
    void game_started(const platform::ServerHandle& server, std::string_view message) override {
        note("game_started " + server->public_address().text() + " " + std::string(message));
    }
    void player_joined(RoomIndex room, std::string_view nick) override {
        note("player_joined " + room_word(room) + " " + std::string(nick));
    }
    void player_left(RoomIndex room, std::string_view nick, std::string_view reason) override {
        note("player_left " + room_word(room) + " " + std::string(nick) + " " + std::string(reason));
    }
    void kicked(RoomIndex room, std::string_view nick, std::string_view reason) override {
        note("kicked " + room_word(room) + " " + std::string(nick) + " " + std::string(reason));
    }
    void new_player_list(RoomIndex) override { note("new_player_list"); }
    void player_changed_nick(RoomIndex room, std::string_view old_nick, std::string_view new_nick) override {
        note("player_changed_nick " + room_word(room) + " " + std::string(old_nick) + " " + std::string(new_nick));
    }
    void player_flags_changed(RoomIndex room, std::string_view nick, std::uint32_t flags) override {
        note("player_flags " + room_word(room) + " " + std::string(nick) + " " + std::to_string(flags));
    }
    void ping(std::string_view nick, std::int32_t) override { note("ping " + std::string(nick)); }
    void cross_ping(std::string_view first, std::string_view second, std::int32_t) override {
        note("cross_ping " + std::string(first) + " " + std::string(second));
    }
    void global_key_changed(std::string_view, std::string_view, std::string_view) override { note("global_key"); }
    void room_key_changed(RoomIndex, std::string_view, std::string_view, std::string_view) override {
        note("room_key");
    }
    std::string server_key(std::int32_t key) override { return server_values[key]; }
    std::string player_key(std::int32_t key, std::int32_t player) override {
        return std::to_string(key) + "/" + std::to_string(player);
    }
    std::string team_key(std::int32_t, std::int32_t) override { return "team"; }
    std::vector<std::uint8_t> key_list(std::int32_t kind) override {
        if (kind == 0) return {1, 5};
        if (kind == 1) return {22};
        return {};
    }
    std::int32_t count(std::int32_t kind) override { return kind == 1 ? 2 : 0; }
    void reporting_error(std::int32_t kind, std::string_view text) override {
        note("reporting_error " + std::to_string(kind) + " " + std::string(text));
    }
    void nat_negotiate_request(std::uint32_t cookie) override { note("natneg_request " + std::to_string(cookie)); }
    void public_address(const NetworkAddress& address) override { note("public_address " + address.text()); }

    platform::StandInKit kit;
    std::unique_ptr<platform::KitLobby> lobby;
    platform::SocketHandle game = platform::invalid_socket;
    std::uint16_t port = 0;
    std::vector<std::string> lines;
    std::map<std::int32_t, std::string> server_values{{1, "Harbour game"}, {5, "harbour"}};
    std::vector<std::vector<std::uint8_t>> game_datagrams;
};

// Steps the players (and whatever else) until the condition holds; false
// when it did not within the wait's deadline (support/wait_until.h).
inline bool until(const std::function<bool()>& done, const std::vector<ServicePlayer*>& players,
                  const std::function<void()>& also = {}) {
    return wait_until([&] {
        if (done()) return true;
        for (ServicePlayer* player : players) player->frame();
        if (also) also();
        return false;
    });
}

// Connected under the nick, or a failed expectation.
inline bool connect(ServicePlayer& player, const std::string& nick) {
    bool connected = false;
    platform::ConnectCallbacks callbacks;
    callbacks.connected = [&](bool success, std::int32_t) { connected = success; };
    player.lobby->connect(nick, 0, std::move(callbacks));
    return until([&] { return connected; }, {&player});
}

}  // namespace kvr::test
