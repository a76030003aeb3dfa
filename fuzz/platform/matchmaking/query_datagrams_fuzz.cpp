// Any bytes as datagrams on the game's socket for the kit: the first byte
// picks the sender (the service or a stranger) and the kind (query or NAT
// negotiation, each with its marker put before the rest or not). The lobby
// reports a game and two negotiations wait, so that every answer has
// someone to reach. Nothing crashes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/matchmaking/stand_in_kit.h"

namespace {

using kvr::platform::RoomIndex;

struct Answering final : kvr::platform::LobbyCallbacks {
    void disconnected(std::string_view) override {}
    void room_message(RoomIndex, std::string_view, std::string_view, std::int32_t) override {}
    void room_utm(RoomIndex, std::string_view, std::string_view, std::string_view) override {}
    void room_name_changed(RoomIndex) override {}
    void room_mode_changed(RoomIndex) override {}
    void player_message(std::string_view, std::string_view, std::int32_t) override {}
    void player_utm(std::string_view, std::string_view, std::string_view) override {}
    void ready_changed(std::string_view, bool) override {}
    void game_started(const kvr::platform::ServerHandle&, std::string_view) override {}
    void player_joined(RoomIndex, std::string_view) override {}
    void player_left(RoomIndex, std::string_view, std::string_view) override {}
    void kicked(RoomIndex, std::string_view, std::string_view) override {}
    void new_player_list(RoomIndex) override {}
    void player_changed_nick(RoomIndex, std::string_view, std::string_view) override {}
    void player_flags_changed(RoomIndex, std::string_view, std::uint32_t) override {}
    void ping(std::string_view, std::int32_t) override {}
    void cross_ping(std::string_view, std::string_view, std::int32_t) override {}
    void global_key_changed(std::string_view, std::string_view, std::string_view) override {}
    void room_key_changed(RoomIndex, std::string_view, std::string_view, std::string_view) override {}
    std::string server_key(std::int32_t key) override { return std::to_string(key); }
    std::string player_key(std::int32_t key, std::int32_t player) override { return std::to_string(key + player); }
    std::string team_key(std::int32_t, std::int32_t) override { return ""; }
    std::vector<std::uint8_t> key_list(std::int32_t kind) override { return {static_cast<std::uint8_t>(kind + 1), 50}; }
    std::int32_t count(std::int32_t) override { return 2; }
    void reporting_error(std::int32_t, std::string_view text) override { errors += text.size(); }
    void nat_negotiate_request(std::uint32_t) override {}
    void public_address(const kvr::NetworkAddress& address) override { errors += address.port(); }
    std::size_t errors = 0;
};

}  // namespace

namespace fuzz::query_datagrams {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const kvr::NetworkAddress service = kvr::NetworkAddress::loopback(1);
    kvr::platform::StandInKit kit(service);
    Answering answering;
    std::unique_ptr<kvr::platform::KitLobby> lobby = kit.create_lobby(answering);
    const std::string custom = "custom_";
    kit.register_key(50, custom);
    // No socket: the answers go nowhere, but are all made.
    lobby->start_reporting(kvr::platform::invalid_socket, 0);
    for (std::int32_t index = 0; index < 2; ++index) {
        kit.begin_nat_negotiation(kvr::platform::invalid_socket, 7, index, {[](std::int32_t) {}, {}});
    }
    const std::uint8_t choice = data[0];
    const kvr::NetworkAddress from = (choice & 1) != 0 ? service : kvr::NetworkAddress::make(10, 0, 0, 9, 7);
    std::vector<std::uint8_t> datagram;
    if ((choice & 4) != 0) {
        datagram = (choice & 2) != 0 ? std::vector<std::uint8_t>{0xFD, 0xFC} : std::vector<std::uint8_t>{0xFE, 0xFD};
    }
    datagram.insert(datagram.end(), data + 1, data + size);
    const auto length = static_cast<std::int32_t>(datagram.size());
    if ((choice & 2) != 0) {
        kit.nat_process(datagram.data(), length, from);
        kit.nat_think();
    } else {
        lobby->parse_query(datagram.data(), length, from);
    }
    return 0;
}

}  // namespace fuzz::query_datagrams
