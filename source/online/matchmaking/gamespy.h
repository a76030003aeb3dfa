// The matchmaking object: the one object through which the game talks to
// the outside matchmaking service, and the script library "Gamespy".
//
// It wraps the matchmaking kit (matchmaking_kit.h): the availability check,
// the lobby connection (login, chat rooms, staging rooms, reporting of a
// hosted game, game listing, NAT negotiation) and the accounts connection
// (new accounts, unique nicks). Every answer of the kit arrives as a kit
// callback, which the object turns into an event (a word and strings) and
// queues; think delivers the queue once per frame to the script object that
// scripts chose with set_callback_object, calling its member named like the
// event word with the strings as arguments. Scripts hear of results only
// so: refused arguments too are events, never script errors.
//
// Life: made right after the network, which hands it the `gamespy` element
// of the network settings file (the reporting keys) and then marks the
// settings loaded. think polls the availability check until the service
// answers; the kit starts (lobby and accounts connections, the title) once
// the service is available and the settings are loaded, and only then are
// events delivered. Without a kit, or when the service is not available,
// the object stays idle and its events stay queued. Members that use the
// kit's connections do nothing before the kit has started.
//
// The kit sends its reporting, hosting and NAT-negotiation datagrams on the
// network's socket; the network hands what arrives for the kit to
// handle_query_datagram and handle_natneg_datagram.
//
// One object exists at a time (a second is a fatal error). Main thread
// only; callbacks run inside the kit calls this object makes, and scripts
// run only inside think's delivery, never inside a kit callback.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/network.h"
#include "online/matchmaking/matchmaking_kit.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/objects/singleton.h"
#include "utility/text/idstring.h"

namespace kvr {

namespace script {
class ScriptVector;
}  // namespace script

class XMLNode;

class Gamespy : public Singleton<Gamespy>,
                public Class<Gamespy>,
                public MatchmakingDatagrams,
                private platform::LobbyCallbacks,
                private platform::AccountsCallbacks {
public:
    static constexpr std::uint32_t class_id = 0x73D6060B;
    static constexpr std::string_view script_name = "Gamespy";

    static constexpr std::string_view title_name = "ironwakegd";
    static constexpr std::int32_t product_id = 10719;
    static constexpr std::int32_t namespace_id = 19;
    static constexpr std::int32_t browsing_game_version = 1;
    static constexpr std::int32_t concurrent_server_updates = 20;
    static constexpr std::int32_t first_custom_key = 50;
    static constexpr std::size_t reserved_key_names = 100;
    static constexpr std::int32_t country_code_info = 1801;
    static constexpr std::size_t tracked_version_length = 30;
    // Player and team slots a hosted game reports: keys of higher slots are
    // ignored, and higher counts are reported as this many.
    static constexpr std::int32_t max_slots = 256;

    enum class State : std::int32_t { waiting = 0, unavailable = 1, starting = 2, running = 3 };

    struct Event {
        script::idstring word;
        std::vector<std::string> strings;
    };

    // A reporting key: its base name and kind (0 server, 1 player, 2 team).
    struct KeyName {
        std::string base;
        std::int32_t kind = 0;

        // From the kit's name: "x_" is a player key, "x_t" a team key.
        static KeyName from_kit_name(std::string_view name);
        std::string kit_name() const;
        auto operator<=>(const KeyName&) const = default;
    };

    struct GroupEntry {
        std::int32_t id = 0;
        platform::ServerHandle server;
        std::string name;
        std::array<std::int32_t, 4> counts{};
    };

    struct GameEntry {
        std::string name;
        platform::ServerHandle server;
        bool staging = false;
        std::string address;
        bool address_requested = false;
        std::int32_t id = 0;
    };

    struct PendingNewUser {
        std::string email;
        std::string nick;
        std::string password;
    };

    static void register_members(script::MemberSet& set);  // gamespy_members.cpp

    // Nicks of 3 to 20 characters from '"' to '~' but the backslash, not
    // starting with '@', '+', '#', ':' or a digit.
    static bool is_valid_nick(std::string_view nick);
    // 3 to 30 characters with an '@'.
    static bool is_valid_email(std::string_view email);
    static bool is_valid_password(std::string_view password);

    // Starts the kit's availability check; with no kit the object stays
    // unavailable.
    explicit Gamespy(platform::MatchmakingKit* kit);
    ~Gamespy() override;
    Gamespy(const Gamespy&) = delete;
    Gamespy& operator=(const Gamespy&) = delete;

    // The frame step: polls the availability, starts the kit, lets it
    // process and delivers the events. A script error of a callback member
    // propagates; the events delivered before it leave the queue. Events
    // that callbacks post while the queue is delivered wait for the next
    // delivery.
    void think();
    void post_event(script::idstring word, std::vector<std::string> strings = {});
    void deliver_events();

    // Where track_usage reads the application's version.
    std::function<std::string()> application_version;

    // MatchmakingDatagrams: the network's side.
    void handle_query_datagram(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) override;
    void handle_natneg_datagram(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) override;
    void read_reporting_keys(const XMLNode& gamespy) override { read_key_definitions(gamespy); }
    void settings_loaded() override { settings_loaded_ = true; }

    void register_standard_keys();
    void read_key_definitions(const XMLNode& gamespy);

    // Script members, in the order scripts see them (gamespy_members.cpp).
    bool available() const { return state_ == State::running; }
    void connect(const std::string& nick);
    void disconnect();
    bool is_connected() const;
    std::string fix_nick(const std::string& nick);
    void change_nick(const std::string& nick);
    std::string nick() const;
    void new_user(const std::string& email, const std::string& nick, const std::string& password);
    void connect_user(const std::string& ignored, const std::string& nick, const std::string& password);
    void suggest_unique_nick(const std::string& nick);
    void set_callback_object(const script::ScriptValue& object) { callback_object_ = object; }
    std::string main_room() const;
    std::string room_name() const;
    void join_title_room();
    void leave_title_room(const std::string& reason);
    void message_room(const std::string& text);
    void message_player(const std::string& nick, const std::string& text);
    void refresh_group_list();
    int num_groups() const { return static_cast<int>(group_list_.size()); }
    int group_id(int index) const;
    std::string group_name(int index) const;
    void join_group_room(int group);
    void leave_group_room(const std::string& reason);
    void refresh_player_list();
    int num_players() const { return static_cast<int>(player_list_.size()); }
    std::string player(int index) const;
    void create_staging_room(const std::string& name, int max_players, const std::string& password);
    void set_room_name(const std::string& name);
    void join_staging_room(script::ScriptValue game, const std::string& password);
    void leave_staging_room(const std::string& reason);
    void kick_player(const std::string& nick, const std::string& reason);
    bool is_player_host(const std::string& nick) const;
    bool player_flag(const std::string& nick, script::idstring flag) const;
    int player_ping(const std::string& nick) const;
    void start_reporting();
    void set_num_game_players(int count) { num_game_players_ = count; }
    void set_num_game_teams(int count) { num_game_teams_ = count; }
    void set_server_key(const std::string& key, const std::string& value);
    void set_player_key(int player, const std::string& key, const std::string& value);
    void set_team_key(int team, const std::string& key, const std::string& value);
    void set_ready(bool ready);
    bool are_all_ready() const;
    void start_game();
    void start_playing();
    void stop_game();
    void start_listing_games(const std::string& filter);
    void stop_listing_games();
    int listing_games_progress() const { return listing_progress_; }
    script::ScriptVector* game_list() const;
    bool game_exists(int id) const { return find_game(id) != nullptr; }
    std::string game_name(int id) const;
    std::string game_address(int id);
    int game_name_to_id(const std::string& name) const;
    void game_update_keys(int id);
    std::string game_key(int id, const std::string& key) const;
    std::string game_player_key(int id, int player, const std::string& key) const;
    std::string game_team_key(int id, int team, const std::string& key) const;
    int game_ping(int id) const;
    bool is_playing() const;
    std::string public_address() const;
    void set_country_code(const std::string& code);
    // The reminder's pages run within the call (password_reminder.cpp).
    void send_password_reminder(const std::string& email_template, const std::string& email,
                                const std::string& unique_nick);
    void track_usage();

    // For tests and diagnostics.
    State state() const { return state_; }
    bool settings_are_loaded() const { return settings_loaded_; }
    bool connecting() const { return connecting_; }
    std::int32_t current_room() const { return current_room_; }
    const std::vector<Event>& event_queue() const { return event_queue_; }
    const script::ScriptValue& callback_object() const { return callback_object_; }
    const std::vector<GameEntry>& games() const { return game_list_; }
    const std::vector<GroupEntry>& groups() const { return group_list_; }
    const PendingNewUser& pending_new_user() const { return pending_new_user_; }
    bool public_address_known() const { return public_address_known_; }
    std::int32_t next_key_id() const { return next_key_id_; }
    // The id of a key, -1 when unknown.
    std::int32_t key_id(const KeyName& name) const;
    // The ids declared under server_keys (0), player_keys (1) or team_keys (2).
    const std::vector<std::uint8_t>& declared_keys(std::int32_t kind) const;
    const std::vector<std::string>& registered_key_names() const { return registered_key_names_; }
    platform::KitLobby* lobby() const { return peer_.get(); }
    platform::KitAccounts* accounts() const { return accounts_.get(); }

private:
    using KeyValues = std::map<std::int32_t, std::string>;

    void start_kit();
    void set_title();
    void register_key(const KeyName& name, std::int32_t id);
    // The game socket's handle and port; throws std::logic_error without a
    // network object.
    Network& network_for(const char* member) const;
    // The slot's values, grown with copies of the defaults up to it.
    static KeyValues& slot(std::vector<KeyValues>& slots, const KeyValues& defaults, std::int32_t index);
    void room_update();
    platform::JoinCallback join_callback();
    void group_report(bool success, const platform::GroupRoom& group);
    void listing_report(bool success, std::string_view name, const platform::ServerHandle& server, bool staging,
                        std::int32_t kind, std::int32_t progress);
    void begin_nat_negotiation(std::uint32_t cookie, std::int32_t client_index, std::int32_t game);
    void nat_complete(std::int32_t game, std::int32_t result, const NetworkAddress& remote);
    const GameEntry* find_game(std::int32_t id) const;
    GameEntry* find_game(std::int32_t id);
    // The current room's kit index, or none outside a room.
    std::optional<platform::RoomIndex> room_index() const;
    bool kit_running() const { return state_ == State::running && peer_ != nullptr; }
    void new_user_search_nick();
    void new_user_create();

    // LobbyCallbacks.
    void disconnected(std::string_view reason) override;
    void room_message(platform::RoomIndex, std::string_view nick, std::string_view text, std::int32_t) override;
    void room_utm(platform::RoomIndex, std::string_view nick, std::string_view command,
                  std::string_view parameters) override;
    void room_name_changed(platform::RoomIndex) override;
    void room_mode_changed(platform::RoomIndex) override;
    void player_message(std::string_view nick, std::string_view text, std::int32_t) override;
    void player_utm(std::string_view nick, std::string_view command, std::string_view parameters) override;
    void ready_changed(std::string_view nick, bool ready) override;
    void game_started(const platform::ServerHandle& server, std::string_view message) override;
    void player_joined(platform::RoomIndex, std::string_view nick) override;
    void player_left(platform::RoomIndex, std::string_view nick, std::string_view reason) override;
    void kicked(platform::RoomIndex, std::string_view nick, std::string_view reason) override;
    void new_player_list(platform::RoomIndex) override;
    void player_changed_nick(platform::RoomIndex, std::string_view old_nick, std::string_view new_nick) override;
    void player_flags_changed(platform::RoomIndex, std::string_view nick, std::uint32_t) override;
    void ping(std::string_view nick, std::int32_t ping) override;
    void cross_ping(std::string_view first, std::string_view second, std::int32_t ping) override;
    void global_key_changed(std::string_view nick, std::string_view key, std::string_view value) override;
    void room_key_changed(platform::RoomIndex, std::string_view nick, std::string_view key,
                          std::string_view value) override;
    std::string server_key(std::int32_t key) override;
    std::string player_key(std::int32_t key, std::int32_t player) override;
    std::string team_key(std::int32_t key, std::int32_t team) override;
    std::vector<std::uint8_t> key_list(std::int32_t kind) override;
    std::int32_t count(std::int32_t kind) override;
    void reporting_error(std::int32_t kind, std::string_view text) override;
    void nat_negotiate_request(std::uint32_t cookie) override;
    void public_address(const NetworkAddress& address) override;

    // AccountsCallbacks.
    void accounts_notice(const platform::AccountsNotice& notice) override;

    platform::MatchmakingKit* kit_;
    // Tells the kit's callbacks of this object from those of an earlier one.
    std::uint32_t generation_;

    std::unique_ptr<platform::KitLobby> peer_;
    std::unique_ptr<platform::KitAccounts> accounts_;
    State state_ = State::waiting;
    bool settings_loaded_ = false;
    bool connecting_ = false;
    bool refreshing_players_ = false;
    bool refreshing_groups_ = false;
    bool listing_games_ = false;
    std::vector<std::string> pending_player_list_;
    std::vector<GroupEntry> pending_group_list_;
    std::int32_t current_room_ = 0;
    std::vector<Event> event_queue_;
    std::vector<std::string> player_list_;
    std::vector<GroupEntry> group_list_;
    std::vector<GameEntry> game_list_;
    std::int32_t num_game_players_ = 0;
    std::int32_t num_game_teams_ = 0;

    std::map<KeyName, std::int32_t> key_ids_;
    std::map<std::int32_t, KeyName> key_names_;
    std::int32_t next_key_id_ = first_custom_key;
    KeyValues server_values_;
    KeyValues player_defaults_;
    KeyValues team_defaults_;
    std::vector<KeyValues> player_values_;
    std::vector<KeyValues> team_values_;
    std::array<std::vector<std::uint8_t>, 3> key_lists_;
    // The kit keeps pointers to these names: room for reserved_key_names,
    // never reallocated (keys beyond it are not registered with the kit).
    std::vector<std::string> registered_key_names_;
    // The title's secret key, from the settings' gamespy element rather
    // than written into the program: a title's secret stays with its data,
    // out of the source and the logs.
    std::string secret_key_;

    bool public_address_known_ = false;
    NetworkAddress public_address_;
    std::int32_t listing_progress_ = 0;
    std::int32_t game_id_counter_ = 1;

    PendingNewUser pending_new_user_;
    script::ScriptValue callback_object_;
};

}  // namespace kvr
