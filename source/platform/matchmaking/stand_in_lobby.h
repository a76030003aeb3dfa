// The stand-in kit's lobby connection and its server records (stand_in_kit.h
// tells the whole).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "online/matchmaking/matchmaking_kit.h"
#include "platform/matchmaking/service_connection.h"
#include "platform/matchmaking/stand_in_kit.h"

namespace kvr::platform {

class StandInRecord final : public ServerRecord {
public:
    using Keys = std::map<std::string, std::string, std::less<>>;

    NetworkAddress public_address() const override { return public_; }
    NetworkAddress private_address() const override { return private_; }
    bool has_private_address() const override { return has_private_; }
    bool reachable_directly() const override { return reachable_; }
    std::int32_t ping() const override { return ping_; }
    std::string server_key(std::string_view key, std::string_view fallback) const override;
    std::string player_key(std::int32_t player, std::string_view key, std::string_view fallback) const override;
    std::string team_key(std::int32_t team, std::string_view key, std::string_view fallback) const override;

    std::uint32_t id = 0;
    // As the listing names the game.
    std::string name;
    bool staging = false;
    NetworkAddress public_ = NetworkAddress::null();
    NetworkAddress private_ = NetworkAddress::null();
    bool has_private_ = false;
    bool reachable_ = true;
    std::int32_t ping_ = 0;
    Keys server_keys;
    std::vector<Keys> players;
    std::vector<Keys> teams;
};

class StandInLobby final : public KitLobby {
public:
    StandInLobby(StandInKit& kit, LobbyCallbacks& callbacks);
    ~StandInLobby() override;

    void set_title(const Title& title) override;
    void think() override;

    void connect(const std::string& nick, std::int32_t profile, ConnectCallbacks callbacks) override;
    void login(std::int32_t namespace_id, const std::string& email, const std::string& nick,
               const std::string& unique_nick, const std::string& password, ConnectCallbacks callbacks) override;
    void retry_with_nick(const std::string& nick) override;
    void disconnect() override;
    bool is_connected() const override { return login_ == Login::connected; }
    std::string nick() const override { return nick_; }
    NetworkAddress local_public_address() const override { return public_address_; }
    void change_nick(const std::string& nick,
                     std::function<void(bool, std::string_view, std::string_view)> done) override;

    void join_title_room(const std::string& password, JoinCallback done) override;
    void join_group_room(std::int32_t group, JoinCallback done) override;
    void create_staging_room(const std::string& name, std::int32_t max_players, const std::string& password,
                             SocketHandle socket, std::int32_t port, JoinCallback done) override;
    void join_staging_room(const ServerHandle& server, const std::string& password, JoinCallback done) override;
    void leave_room(RoomIndex room, const std::string& reason) override;
    bool in_room(RoomIndex room) const override { return room_of(room).joined; }
    std::string room_name(RoomIndex room) const override { return room_of(room).name; }
    void set_room_name(RoomIndex room, const std::string& name) override;
    void list_group_rooms(GroupCallback report) override;
    void enumerate_players(RoomIndex room, PlayerCallback report) override;
    void message_room(RoomIndex room, const std::string& text, std::int32_t type) override;
    void message_player(const std::string& nick, const std::string& text, std::int32_t type) override;
    void kick(RoomIndex room, const std::string& nick, const std::string& reason) override;
    bool is_host(const std::string& nick, RoomIndex room) const override;
    std::optional<std::uint32_t> player_flags(const std::string& nick, RoomIndex room) const override;
    std::optional<std::int32_t> player_ping(const std::string& nick) const override;

    void set_ready(bool ready) override;
    bool are_all_ready() const override;
    void start_game(const std::string& message, std::int32_t options) override;
    void start_playing() override;
    void stop_game() override;
    bool is_playing() const override { return playing_; }

    void start_reporting(SocketHandle socket, std::int32_t port) override;
    void parse_query(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) override;

    void start_listing(const std::vector<std::uint8_t>& keys, const std::string& filter,
                       ListingCallback report) override;
    void stop_listing() override;
    void update_server(const ServerHandle& server) override;
    void send_nat_cookie(const NetworkAddress& host, std::uint32_t cookie) override;

    // Bytes as if the service had sent them on the lobby connection; a
    // lobby that is not logged in takes them as the answer to a login.
    void receive(const std::uint8_t* bytes, std::size_t length);

private:
    using Message = matchmaking_protocol::Message;
    using Clock = StandInKit::Clock;

    enum class Login { none, connecting, connected };

    struct Room {
        bool joined = false;
        std::string name;
        std::map<std::string, std::uint32_t, std::less<>> members;
    };

    struct Update {
        std::weak_ptr<StandInRecord> record;
        Clock::time_point sent;
    };

    static constexpr std::uint32_t host_flag = 1U << 4;
    static constexpr std::uint32_t ready_flag = 1U << 1;

    const Room& room_of(RoomIndex room) const { return rooms_[static_cast<std::size_t>(room)]; }
    Room& room_of(RoomIndex room) { return rooms_[static_cast<std::size_t>(room)]; }
    bool open_connection();
    void send(const Message& message);
    // Back to no connection; what waited for the service fails.
    void end_session();
    void lost(std::string_view reason);
    // The waiting connect ends with the failure.
    void refuse_connect(std::int32_t failure);
    void handle(const Message& message);
    bool handle_login(const Message& message);
    bool handle_room(const Message& message);
    bool handle_listing(const Message& message);
    // A record from the fields of a game message starting at `first`.
    bool read_record(const Message& message, std::size_t first, StandInRecord& record) const;
    void join(RoomIndex room, Message request, JoinCallback done);
    void heartbeat();
    void answer_query(const std::string& sequence, const NetworkAddress& to);
    void read_update_answers();
    void defer(std::function<void()> call) { deferred_.push_back(std::move(call)); }

    StandInKit& kit_;
    LobbyCallbacks& callbacks_;
    ServiceConnection connection_;
    matchmaking_protocol::LineReader reader_;
    std::vector<std::function<void()>> deferred_;

    Title title_;
    Login login_ = Login::none;
    ConnectCallbacks connect_callbacks_;
    std::string nick_;
    NetworkAddress public_address_ = NetworkAddress::null();
    std::string token_;

    std::array<Room, 3> rooms_;
    std::array<JoinCallback, 3> joining_;
    std::array<std::map<std::string, std::uint32_t, std::less<>>, 3> joining_members_;
    std::map<std::string, std::int32_t, std::less<>> pings_;
    bool playing_ = false;
    GroupCallback group_report_;
    std::vector<std::function<void(bool, std::string_view, std::string_view)>> nick_changes_;

    SocketHandle report_socket_ = invalid_socket;
    std::int32_t report_port_ = 0;
    // Heartbeats go out; start_reporting asked for them (not only a staging room).
    bool reporting_ = false;
    bool reporting_asked_ = false;
    Clock::time_point last_heartbeat_;

    ListingCallback listing_;
    std::map<std::uint32_t, std::shared_ptr<StandInRecord>> records_;
    SocketHandle update_socket_ = invalid_socket;
    std::uint32_t next_update_ = 0;
    std::map<std::uint32_t, Update> updates_;
};

class StandInAccounts final : public KitAccounts {
public:
    StandInAccounts(StandInKit& kit, std::int32_t product, std::int32_t namespace_id);

    void set_callbacks(AccountsCallbacks* callbacks) override { callbacks_ = callbacks; }
    void process() override;

    std::int32_t is_valid_email(const std::string& email, std::function<void(std::int32_t, bool)> done) override;
    std::int32_t user_nicks(const std::string& email, const std::string& password,
                            std::function<void(std::int32_t, const std::vector<Profile>&)> done) override;
    std::int32_t profile_search(const std::string& unique_nick, bool blocking,
                                std::function<void(std::int32_t, const std::vector<Profile>&)> done) override;
    std::int32_t new_user(const std::string& nick, const std::string& unique_nick, const std::string& email,
                          const std::string& password, std::function<void(std::int32_t)> done) override;
    std::int32_t suggest_unique_nick(const std::string& nick,
                                     std::function<void(const std::vector<std::string>&)> done) override;
    void set_info(std::int32_t info, const std::string& value) override;
    void release_profile(std::int32_t profile) override;
    void transfer_reply(std::int32_t transfer, const std::string& message) override;

    // Bytes as if the service had sent them on the accounts connection.
    void receive(const std::uint8_t* bytes, std::size_t length);

private:
    using Message = matchmaking_protocol::Message;
    // The answer's fields after the result, or none when the connection
    // was lost.
    using Answer = std::function<bool(std::int32_t result, const Message* message)>;

    // 0 when sent, 3 when the service cannot be reached.
    std::int32_t request(Message message, Answer answer);
    void read_lines();
    void handle(const Message& message);
    void lost();

    StandInKit& kit_;
    AccountsCallbacks* callbacks_ = nullptr;
    ServiceConnection connection_;
    matchmaking_protocol::LineReader reader_;
    std::int32_t product_;
    std::int32_t namespace_id_;
    std::uint32_t next_request_ = 0;
    std::map<std::uint32_t, Answer> pending_;
};

}  // namespace kvr::platform
