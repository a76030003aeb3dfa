// The matchmaking kit: what the matchmaking object (gamespy.h) uses of the
// outside matchmaking service.
//
// Groups of operations: the availability check; the lobby connection
// (login, rooms and chat, staging rooms, reporting of a hosted game on the
// game's own UDP socket, game listing, the NAT-negotiation cookie); the
// accounts connection (e-mail check, nicks of an account, profile search,
// new accounts, unique-nick suggestions, account information); server
// records of listed games; NAT negotiation on the game's socket; blocking
// HTTP GET; usage tracking; and three utilities (nick fixing, XXTEA,
// Base64 with a chosen alphabet).
//
// Callbacks run only inside a call of the kit: the lobby's think, the
// accounts' process, nat_think, the datagram entries (parse_query,
// nat_process), a blocking call, or the call that started the operation.
// Texts handed to callbacks are valid only during the call. Server records
// are shared: a record stays readable while anyone holds its handle.
//
// The engine names the kit here; the platform's matchmaking role implements
// it over our stand-in service (platform/matchmaking) and installs it at
// start-up. matchmaking_kit() throws std::logic_error "[Platform] No
// matchmaking kit installed" when there is none; find_matchmaking_kit
// answers null then. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/network_address.h"
#include "network/system_socket.h"

namespace kvr::platform {

// Answers of the availability poll.
enum class Availability : std::int32_t { waiting = 0, available = 1, unavailable = 2, temporarily_unavailable = 3 };

// Rooms by the kit's index.
enum class RoomIndex : std::int32_t { title = 0, group = 1, staging = 2 };

// A game host's record as the listing reports it.
class ServerRecord {
public:
    virtual ~ServerRecord() = default;
    // Address bytes in dotted order; ports in host order.
    virtual NetworkAddress public_address() const = 0;
    virtual NetworkAddress private_address() const = 0;
    virtual bool has_private_address() const = 0;
    virtual bool reachable_directly() const = 0;
    virtual std::int32_t ping() const = 0;
    // A key's value, the fallback when the record has none.
    virtual std::string server_key(std::string_view key, std::string_view fallback) const = 0;
    virtual std::string player_key(std::int32_t player, std::string_view key, std::string_view fallback) const = 0;
    virtual std::string team_key(std::int32_t team, std::string_view key, std::string_view fallback) const = 0;
};
using ServerHandle = std::shared_ptr<ServerRecord>;

// The lobby's notifications, one per slot of its callback table (the
// player-information slot is left empty: nothing listens to it).
class LobbyCallbacks {
public:
    virtual void disconnected(std::string_view reason) = 0;
    virtual void room_message(RoomIndex room, std::string_view nick, std::string_view text, std::int32_t type) = 0;
    virtual void room_utm(RoomIndex room, std::string_view nick, std::string_view command,
                          std::string_view parameters) = 0;
    virtual void room_name_changed(RoomIndex room) = 0;
    virtual void room_mode_changed(RoomIndex room) = 0;
    virtual void player_message(std::string_view nick, std::string_view text, std::int32_t type) = 0;
    virtual void player_utm(std::string_view nick, std::string_view command, std::string_view parameters) = 0;
    virtual void ready_changed(std::string_view nick, bool ready) = 0;
    virtual void game_started(const ServerHandle& server, std::string_view message) = 0;
    virtual void player_joined(RoomIndex room, std::string_view nick) = 0;
    virtual void player_left(RoomIndex room, std::string_view nick, std::string_view reason) = 0;
    // Texts the service leaves out come as empty texts.
    virtual void kicked(RoomIndex room, std::string_view nick, std::string_view reason) = 0;
    virtual void new_player_list(RoomIndex room) = 0;
    virtual void player_changed_nick(RoomIndex room, std::string_view old_nick, std::string_view new_nick) = 0;
    virtual void player_flags_changed(RoomIndex room, std::string_view nick, std::uint32_t flags) = 0;
    virtual void ping(std::string_view nick, std::int32_t ping) = 0;
    virtual void cross_ping(std::string_view first, std::string_view second, std::int32_t ping) = 0;
    virtual void global_key_changed(std::string_view nick, std::string_view key, std::string_view value) = 0;
    virtual void room_key_changed(RoomIndex room, std::string_view nick, std::string_view key,
                                  std::string_view value) = 0;
    // The service's questions about a hosted game: a key's value, the ids
    // of the keys of a kind (0 server, 1 player, 2 team), a count.
    virtual std::string server_key(std::int32_t key) = 0;
    virtual std::string player_key(std::int32_t key, std::int32_t player) = 0;
    virtual std::string team_key(std::int32_t key, std::int32_t team) = 0;
    virtual std::vector<std::uint8_t> key_list(std::int32_t kind) = 0;
    virtual std::int32_t count(std::int32_t kind) = 0;
    // Kinds 0 none, 1 socket, 2 bind, 3 dns, 4 nat, 5 nochallenge.
    virtual void reporting_error(std::int32_t kind, std::string_view text) = 0;
    // A joining player asks for a NAT negotiation with this cookie.
    virtual void nat_negotiate_request(std::uint32_t cookie) = 0;
    // This machine's address as the service sees it.
    virtual void public_address(const NetworkAddress& address) = 0;

protected:
    ~LobbyCallbacks() = default;
};

// Kinds of connect failure: 0 disconnected, 1 nick error, 2 login failed.
struct ConnectCallbacks {
    // Kinds 1 in use, 2 invalid, 3 unique nick expired, 4 no unique nick,
    // 5 invalid unique nick, 6 nick too long.
    std::function<void(std::int32_t kind, std::string_view nick, const std::vector<std::string>& suggestions)>
        nick_error;
    std::function<void(bool success, std::int32_t failure)> connected;
};

// Join results: 1 full, 2 invite only, 3 banned, 4 bad password, 5 already
// in the room, 6 no title set, 7 no connection, 8 auto-matching, 9 failed.
using JoinCallback = std::function<void(bool success, std::int32_t result, RoomIndex room)>;

struct GroupRoom {
    std::int32_t id = 0;  // 0 ends the list
    ServerHandle server;
    std::string name;
    std::array<std::int32_t, 4> counts{};
};
using GroupCallback = std::function<void(bool success, const GroupRoom& group)>;

// One player of an enumeration; index -1 ends it.
using PlayerCallback = std::function<void(bool success, RoomIndex room, std::int32_t index, std::string_view nick,
                                          std::uint32_t flags)>;

// Report kinds 0 add, 1 update, 2 remove, 3 clear.
using ListingCallback = std::function<void(bool success, std::string_view name, const ServerHandle& server,
                                           bool staging, std::int32_t kind, std::int32_t progress)>;

struct Title {
    std::string game_name;
    std::string secret_key;
    std::int32_t game_version = 0;
    std::int32_t concurrent_updates = 0;
    bool nat_negotiation = false;
    // Per room (title, group, staging): pings, cross pings.
    std::array<bool, 3> pings{};
    std::array<bool, 3> cross_pings{};
};

class KitLobby {
public:
    virtual ~KitLobby() = default;  // shuts the connection down

    virtual void set_title(const Title& title) = 0;
    virtual void think() = 0;

    virtual void connect(const std::string& nick, std::int32_t profile, ConnectCallbacks callbacks) = 0;
    virtual void login(std::int32_t namespace_id, const std::string& email, const std::string& nick,
                       const std::string& unique_nick, const std::string& password, ConnectCallbacks callbacks) = 0;
    virtual void retry_with_nick(const std::string& nick) = 0;
    virtual void disconnect() = 0;
    virtual bool is_connected() const = 0;
    virtual std::string nick() const = 0;
    // This machine's public address as the service sees it (port 0 until
    // a hosted game has reported); the null address while unknown.
    virtual NetworkAddress local_public_address() const = 0;
    virtual void change_nick(const std::string& nick,
                             std::function<void(bool success, std::string_view old_nick, std::string_view new_nick)>
                                 done) = 0;

    virtual void join_title_room(const std::string& password, JoinCallback done) = 0;
    virtual void join_group_room(std::int32_t group, JoinCallback done) = 0;
    virtual void create_staging_room(const std::string& name, std::int32_t max_players, const std::string& password,
                                     SocketHandle socket, std::int32_t port, JoinCallback done) = 0;
    virtual void join_staging_room(const ServerHandle& server, const std::string& password, JoinCallback done) = 0;
    virtual void leave_room(RoomIndex room, const std::string& reason) = 0;
    virtual bool in_room(RoomIndex room) const = 0;
    virtual std::string room_name(RoomIndex room) const = 0;
    virtual void set_room_name(RoomIndex room, const std::string& name) = 0;
    virtual void list_group_rooms(GroupCallback report) = 0;
    virtual void enumerate_players(RoomIndex room, PlayerCallback report) = 0;
    virtual void message_room(RoomIndex room, const std::string& text, std::int32_t type) = 0;
    virtual void message_player(const std::string& nick, const std::string& text, std::int32_t type) = 0;
    virtual void kick(RoomIndex room, const std::string& nick, const std::string& reason) = 0;
    virtual bool is_host(const std::string& nick, RoomIndex room) const = 0;
    // Bits 0 staging, 1 ready, 2 playing, 3 away, 4 host, 5 op, 6 voice.
    virtual std::optional<std::uint32_t> player_flags(const std::string& nick, RoomIndex room) const = 0;
    virtual std::optional<std::int32_t> player_ping(const std::string& nick) const = 0;

    virtual void set_ready(bool ready) = 0;
    virtual bool are_all_ready() const = 0;
    virtual void start_game(const std::string& message, std::int32_t options) = 0;
    virtual void start_playing() = 0;
    virtual void stop_game() = 0;
    virtual bool is_playing() const = 0;

    virtual void start_reporting(SocketHandle socket, std::int32_t port) = 0;
    // A datagram that began 0xFE 0xFD on the reporting socket.
    virtual void parse_query(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) = 0;

    virtual void start_listing(const std::vector<std::uint8_t>& keys, const std::string& filter,
                               ListingCallback report) = 0;
    virtual void stop_listing() = 0;
    virtual void update_server(const ServerHandle& server) = 0;
    // Sends the cookie to the host of a game through the service.
    virtual void send_nat_cookie(const NetworkAddress& host, std::uint32_t cookie) = 0;
};

// Accounts notifications: 0 error, 1 a notice naming another profile,
// 5 a transfer request; 2, 3, 4 and 6 carry nothing we use.
struct AccountsNotice {
    std::int32_t kind = 0;
    std::string_view text;
    std::int32_t profile = 0;
    std::int32_t transfer = 0;
};

class AccountsCallbacks {
public:
    virtual void accounts_notice(const AccountsNotice& notice) = 0;

protected:
    ~AccountsCallbacks() = default;
};

struct Profile {
    std::int32_t id = 0;
    std::string nick;
    std::string unique_nick;  // empty when the profile has none
    bool has_unique_nick = false;
    std::string email;
};

// Result codes: 0 success; an immediate 3 is a network error. Account
// creation: 513 bad nick, 514 bad password, 515 invalid unique nick, 516
// unique nick in use.
class KitAccounts {
public:
    virtual ~KitAccounts() = default;

    virtual void set_callbacks(AccountsCallbacks* callbacks) = 0;
    virtual void process() = 0;

    virtual std::int32_t is_valid_email(const std::string& email,
                                        std::function<void(std::int32_t result, bool registered)> done) = 0;
    virtual std::int32_t user_nicks(const std::string& email, const std::string& password,
                                    std::function<void(std::int32_t result, const std::vector<Profile>&)> done) = 0;
    // Blocking: the answer comes before the call returns (none when the
    // service does not answer).
    virtual std::int32_t profile_search(const std::string& unique_nick, bool blocking,
                                        std::function<void(std::int32_t result, const std::vector<Profile>&)>
                                            done) = 0;
    virtual std::int32_t new_user(const std::string& nick, const std::string& unique_nick, const std::string& email,
                                  const std::string& password, std::function<void(std::int32_t result)> done) = 0;
    virtual std::int32_t suggest_unique_nick(const std::string& nick,
                                             std::function<void(const std::vector<std::string>&)> done) = 0;
    virtual void set_info(std::int32_t info, const std::string& value) = 0;
    virtual void release_profile(std::int32_t profile) = 0;
    virtual void transfer_reply(std::int32_t transfer, const std::string& message) = 0;
};

// NAT negotiation: progress stages 1 (init acknowledged) and 2 (connect
// ping); results 0 success, 1 dead partner, 2 init time-out, others failed.
struct NatCallbacks {
    std::function<void(std::int32_t stage)> progress;
    std::function<void(std::int32_t result, const NetworkAddress& remote)> complete;
};

// HTTP results: 0 success (the body); 1-16 failures (see password_reminder.h).
using HttpCallback = std::function<void(std::int32_t result, std::string_view body)>;

class MatchmakingKit {
public:
    virtual void start_availability_check(const std::string& game_name) = 0;
    virtual Availability poll_availability() = 0;

    virtual std::unique_ptr<KitLobby> create_lobby(LobbyCallbacks& callbacks) = 0;
    virtual std::unique_ptr<KitAccounts> create_accounts(std::int32_t product, std::int32_t namespace_id) = 0;

    // Custom reporting keys (ids 50 and up); the name is kept by pointer
    // and must stay in place.
    virtual void register_key(std::int32_t id, const std::string& name) = 0;

    virtual void begin_nat_negotiation(SocketHandle socket, std::uint32_t cookie, std::int32_t client_index,
                                       NatCallbacks callbacks) = 0;
    // A datagram that began 0xFD 0xFC on the game's socket.
    virtual void nat_process(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) = 0;
    virtual void nat_think() = 0;

    virtual void http_startup() = 0;
    virtual void http_cleanup() = 0;
    virtual void http_get(const std::string& url, const HttpCallback& done) = 0;
    // "http://host:port" of the account web pages.
    virtual std::string account_web_host() const = 0;

    virtual void track_usage(std::int32_t user, std::int32_t product, const std::string& version,
                             std::int32_t distribution) = 0;

    // The nick with what the service refuses replaced, at most capacity - 1
    // characters.
    virtual std::string fix_nick(const std::string& nick, std::size_t capacity) = 0;
    // Whole 32-bit words, little-endian; the key is 16 bytes.
    virtual void xxtea_encipher(std::vector<std::uint32_t>& words, const std::array<std::uint32_t, 4>& key) = 0;
    // alphabet: the 64 digits, then the padding character.
    virtual std::string base64_encode(const std::vector<std::uint8_t>& bytes, std::string_view alphabet) = 0;

    // Answers from the service that could not be read and were dropped.
    virtual std::int64_t dropped_answers() const = 0;

protected:
    ~MatchmakingKit() = default;
};

// The installed kit; throws std::logic_error when none is.
MatchmakingKit& matchmaking_kit();
// The installed kit, or null.
MatchmakingKit* find_matchmaking_kit();
// Installs the kit (null: none) and answers the one it replaces.
MatchmakingKit* install_matchmaking_kit(MatchmakingKit* kit);

}  // namespace kvr::platform
