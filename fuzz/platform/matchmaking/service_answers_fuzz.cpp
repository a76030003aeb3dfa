// Any bytes as what the matchmaking service sends the kit's lobby (first
// byte even) or accounts connection (odd), read in pieces as they might
// arrive, with the lobby's queries asked in between. Nothing crashes, and
// every callback's texts can be read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/matchmaking/stand_in_kit.h"

namespace {

using kvr::platform::RoomIndex;

// Reads every text it is given, so that a dangling one shows.
struct Reading final : kvr::platform::LobbyCallbacks, kvr::platform::AccountsCallbacks {
    std::size_t total = 0;
    void read(std::string_view text) {
        for (const char c : text) total += static_cast<unsigned char>(c);
    }
    void disconnected(std::string_view reason) override { read(reason); }
    void room_message(RoomIndex, std::string_view nick, std::string_view text, std::int32_t) override {
        read(nick);
        read(text);
    }
    void room_utm(RoomIndex, std::string_view a, std::string_view b, std::string_view c) override {
        read(a);
        read(b);
        read(c);
    }
    void room_name_changed(RoomIndex) override {}
    void room_mode_changed(RoomIndex) override {}
    void player_message(std::string_view nick, std::string_view text, std::int32_t) override {
        read(nick);
        read(text);
    }
    void player_utm(std::string_view a, std::string_view b, std::string_view c) override {
        read(a);
        read(b);
        read(c);
    }
    void ready_changed(std::string_view nick, bool) override { read(nick); }
    void game_started(const kvr::platform::ServerHandle& server, std::string_view message) override {
        read(server->public_address().text());
        read(message);
    }
    void player_joined(RoomIndex, std::string_view nick) override { read(nick); }
    void player_left(RoomIndex, std::string_view nick, std::string_view reason) override {
        read(nick);
        read(reason);
    }
    void kicked(RoomIndex, std::string_view nick, std::string_view reason) override {
        read(nick);
        read(reason);
    }
    void new_player_list(RoomIndex) override {}
    void player_changed_nick(RoomIndex, std::string_view a, std::string_view b) override {
        read(a);
        read(b);
    }
    void player_flags_changed(RoomIndex, std::string_view nick, std::uint32_t) override { read(nick); }
    void ping(std::string_view nick, std::int32_t) override { read(nick); }
    void cross_ping(std::string_view a, std::string_view b, std::int32_t) override {
        read(a);
        read(b);
    }
    void global_key_changed(std::string_view a, std::string_view b, std::string_view c) override {
        read(a);
        read(b);
        read(c);
    }
    void room_key_changed(RoomIndex, std::string_view a, std::string_view b, std::string_view c) override {
        read(a);
        read(b);
        read(c);
    }
    std::string server_key(std::int32_t) override { return "x"; }
    std::string player_key(std::int32_t, std::int32_t) override { return "y"; }
    std::string team_key(std::int32_t, std::int32_t) override { return "z"; }
    std::vector<std::uint8_t> key_list(std::int32_t) override { return {1}; }
    std::int32_t count(std::int32_t) override { return 1; }
    void reporting_error(std::int32_t, std::string_view text) override { read(text); }
    void nat_negotiate_request(std::uint32_t) override {}
    void public_address(const kvr::NetworkAddress&) override {}
    void accounts_notice(const kvr::platform::AccountsNotice& notice) override { read(notice.text); }
};

}  // namespace

namespace fuzz::service_answers {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Nothing listens there: the kit never reaches a service.
    kvr::platform::StandInKit kit(kvr::NetworkAddress::loopback(1));
    Reading reading;
    const bool accounts_side = (data[0] & 1) != 0;
    std::unique_ptr<kvr::platform::KitLobby> lobby = kit.create_lobby(reading);
    std::unique_ptr<kvr::platform::KitAccounts> accounts = kit.create_accounts(10719, 19);
    accounts->set_callbacks(&reading);
    std::size_t at = 1;
    while (at < size) {
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[at - 1] % 64);
        if (accounts_side) {
            kvr::platform::receive_from_service(*accounts, data + at, piece);
        } else {
            kvr::platform::receive_from_service(*lobby, data + at, piece);
            reading.read(lobby->nick());
            reading.read(lobby->room_name(RoomIndex::staging));
            (void)lobby->are_all_ready();
            (void)lobby->player_flags("a", RoomIndex::title);
        }
        at += piece;
    }
    return 0;
}

}  // namespace fuzz::service_answers
