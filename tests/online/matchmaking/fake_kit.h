// For the tests of the matchmaking object: a matchmaking kit that answers
// nothing by itself. It logs every request as a line of words ("connect
// pilot", "join_title"), keeps the callbacks it was given, and lets the test
// answer through them; its queries answer from fields the test sets.
// A script object that records the events delivered to it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "online/matchmaking/gamespy.h"
#include "online/matchmaking/matchmaking_kit.h"
#include "platform/matchmaking/service_protocol.h"
#include "script/class.h"
#include "script/member_binding.h"

namespace kvr::test {

using platform::RoomIndex;

struct FakeRecord final : platform::ServerRecord {
    NetworkAddress public_address() const override { return public_; }
    NetworkAddress private_address() const override { return private_; }
    bool has_private_address() const override { return has_private; }
    bool reachable_directly() const override { return reachable; }
    std::int32_t ping() const override { return ping_; }
    std::string server_key(std::string_view key, std::string_view fallback) const override {
        const auto found = keys.find(std::string(key));
        return found != keys.end() ? found->second : std::string(fallback);
    }
    std::string player_key(std::int32_t, std::string_view, std::string_view fallback) const override {
        return std::string(fallback);
    }
    std::string team_key(std::int32_t, std::string_view, std::string_view fallback) const override {
        return std::string(fallback);
    }

    NetworkAddress public_ = NetworkAddress::make(81, 2, 3, 4, 3658);
    NetworkAddress private_ = NetworkAddress::make(192, 168, 1, 20, 3658);
    bool has_private = true;
    bool reachable = true;
    std::int32_t ping_ = 40;
    std::map<std::string, std::string> keys;
};

inline std::shared_ptr<FakeRecord> make_record() { return std::make_shared<FakeRecord>(); }

struct FakeLobby final : platform::KitLobby {
    explicit FakeLobby(std::vector<std::string>& log) : calls(log) {}

    void set_title(const platform::Title& given) override {
        title = given;
        calls.push_back("title " + given.game_name);
    }
    void think() override { calls.push_back("think"); }
    void connect(const std::string& nick, std::int32_t, platform::ConnectCallbacks callbacks) override {
        calls.push_back("connect " + nick);
        connecting = std::move(callbacks);
    }
    void login(std::int32_t namespace_id, const std::string& email, const std::string& nick,
               const std::string& unique_nick, const std::string& password,
               platform::ConnectCallbacks callbacks) override {
        calls.push_back("login " + std::to_string(namespace_id) + " '" + email + "' " + nick + " " + unique_nick + " " +
                        password);
        connecting = std::move(callbacks);
    }
    void retry_with_nick(const std::string& nick) override { calls.push_back("retry " + nick); }
    void disconnect() override { calls.push_back("disconnect"); }
    bool is_connected() const override { return connected; }
    std::string nick() const override { return current_nick; }
    NetworkAddress local_public_address() const override { return local_public; }
    void change_nick(const std::string& nick,
                     std::function<void(bool, std::string_view, std::string_view)> done) override {
        calls.push_back("change_nick " + nick);
        nick_changed = std::move(done);
    }
    void join_title_room(const std::string&, platform::JoinCallback done) override {
        calls.push_back("join_title");
        joined = std::move(done);
    }
    void join_group_room(std::int32_t group, platform::JoinCallback done) override {
        calls.push_back("join_group " + std::to_string(group));
        joined = std::move(done);
    }
    void create_staging_room(const std::string& name, std::int32_t max_players, const std::string& password,
                             platform::SocketHandle, std::int32_t port, platform::JoinCallback done) override {
        calls.push_back("create_staging " + name + " " + std::to_string(max_players) + " '" + password + "' " +
                        std::to_string(port));
        joined = std::move(done);
    }
    void join_staging_room(const platform::ServerHandle& server, const std::string& password,
                           platform::JoinCallback done) override {
        const auto* record = static_cast<const FakeRecord*>(server.get());
        calls.push_back("join_staging " + record->server_key("name", "?") + " '" + password + "'");
        joined = std::move(done);
    }
    void leave_room(RoomIndex room, const std::string& reason) override {
        calls.push_back("leave " + std::to_string(static_cast<int>(room)) + " " + reason);
        rooms[static_cast<std::size_t>(room)] = false;
    }
    bool in_room(RoomIndex room) const override { return rooms[static_cast<std::size_t>(room)]; }
    std::string room_name(RoomIndex room) const override { return "room " + std::to_string(static_cast<int>(room)); }
    void set_room_name(RoomIndex room, const std::string& name) override {
        calls.push_back("set_room_name " + std::to_string(static_cast<int>(room)) + " " + name);
    }
    void list_group_rooms(platform::GroupCallback report) override {
        calls.push_back("groups");
        groups = std::move(report);
    }
    void enumerate_players(RoomIndex room, platform::PlayerCallback report) override {
        calls.push_back("players " + std::to_string(static_cast<int>(room)));
        players = std::move(report);
    }
    void message_room(RoomIndex room, const std::string& text, std::int32_t type) override {
        calls.push_back("message " + std::to_string(static_cast<int>(room)) + " " + std::to_string(type) + " " + text);
    }
    void message_player(const std::string& nick, const std::string& text, std::int32_t type) override {
        calls.push_back("private " + nick + " " + std::to_string(type) + " " + text);
    }
    void kick(RoomIndex room, const std::string& nick, const std::string& reason) override {
        calls.push_back("kick " + std::to_string(static_cast<int>(room)) + " " + nick + " " + reason);
    }
    bool is_host(const std::string& nick, RoomIndex) const override { return nick == host; }
    std::optional<std::uint32_t> player_flags(const std::string& nick, RoomIndex) const override {
        const auto found = flags.find(nick);
        if (found == flags.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::int32_t> player_ping(const std::string& nick) const override {
        const auto found = pings.find(nick);
        if (found == pings.end()) return std::nullopt;
        return found->second;
    }
    void set_ready(bool ready) override { calls.push_back(std::string("ready ") + (ready ? "1" : "0")); }
    bool are_all_ready() const override { return all_ready; }
    void start_game(const std::string& message, std::int32_t options) override {
        calls.push_back("start_game " + message + " " + std::to_string(options));
        playing = true;
    }
    void start_playing() override { playing = true; }
    void stop_game() override { playing = false; }
    bool is_playing() const override { return playing; }
    void start_reporting(platform::SocketHandle, std::int32_t port) override {
        calls.push_back("start_reporting " + std::to_string(port));
    }
    void parse_query(const std::uint8_t*, std::int32_t length, const NetworkAddress& from) override {
        calls.push_back("query " + std::to_string(length) + " " + from.text());
    }
    void start_listing(const std::vector<std::uint8_t>& keys, const std::string& filter,
                       platform::ListingCallback report) override {
        std::string line = "list '" + filter + "'";
        for (const std::uint8_t key : keys) line += " " + std::to_string(key);
        calls.push_back(line);
        listing = std::move(report);
    }
    void stop_listing() override { calls.push_back("stop_listing"); }
    void update_server(const platform::ServerHandle&) override { calls.push_back("update_server"); }
    void send_nat_cookie(const NetworkAddress& host_address, std::uint32_t) override {
        calls.push_back("cookie " + host_address.text());
    }

    std::vector<std::string>& calls;
    platform::Title title;
    platform::ConnectCallbacks connecting;
    std::function<void(bool, std::string_view, std::string_view)> nick_changed;
    platform::JoinCallback joined;
    platform::GroupCallback groups;
    platform::PlayerCallback players;
    platform::ListingCallback listing;
    std::array<bool, 3> rooms{};
    bool connected = false;
    std::string current_nick;
    NetworkAddress local_public = NetworkAddress::null();
    std::string host;
    std::map<std::string, std::uint32_t> flags;
    std::map<std::string, std::int32_t> pings;
    bool all_ready = false;
    bool playing = false;
};

struct FakeAccounts final : platform::KitAccounts {
    using Profiles = std::function<void(std::int32_t, const std::vector<platform::Profile>&)>;

    explicit FakeAccounts(std::vector<std::string>& log) : calls(log) {}

    void set_callbacks(platform::AccountsCallbacks* given) override { callbacks = given; }
    void process() override { calls.push_back("process"); }
    std::int32_t is_valid_email(const std::string& email, std::function<void(std::int32_t, bool)> done) override {
        calls.push_back("is_valid_email " + email);
        email_checked = std::move(done);
        return email_result;
    }
    std::int32_t user_nicks(const std::string& email, const std::string& password, Profiles done) override {
        calls.push_back("user_nicks " + email + " " + password);
        nicks = std::move(done);
        return 0;
    }
    std::int32_t profile_search(const std::string& unique_nick, bool blocking, Profiles done) override {
        calls.push_back("profile_search " + unique_nick + (blocking ? " blocking" : ""));
        if (blocking && blocking_answer) {
            blocking_answer(done);
        } else {
            searched = std::move(done);
        }
        return 0;
    }
    std::int32_t new_user(const std::string& nick, const std::string& unique_nick, const std::string& email,
                          const std::string& password, std::function<void(std::int32_t)> done) override {
        calls.push_back("new_user " + nick + " " + unique_nick + " " + email + " " + password);
        created = std::move(done);
        return 0;
    }
    std::int32_t suggest_unique_nick(const std::string& nick,
                                     std::function<void(const std::vector<std::string>&)> done) override {
        calls.push_back("suggest " + nick);
        suggested = std::move(done);
        return 0;
    }
    void set_info(std::int32_t info, const std::string& value) override {
        calls.push_back("set_info " + std::to_string(info) + " " + value);
    }
    void release_profile(std::int32_t profile) override { calls.push_back("release " + std::to_string(profile)); }
    void transfer_reply(std::int32_t transfer, const std::string& message) override {
        calls.push_back("transfer_reply " + std::to_string(transfer) + " '" + message + "'");
    }

    std::vector<std::string>& calls;
    platform::AccountsCallbacks* callbacks = nullptr;
    std::int32_t email_result = 0;
    std::function<void(std::int32_t, bool)> email_checked;
    Profiles nicks;
    Profiles searched;
    std::function<void(const Profiles&)> blocking_answer;
    std::function<void(std::int32_t)> created;
    std::function<void(const std::vector<std::string>&)> suggested;
};

struct FakeKit final : platform::MatchmakingKit {
    void start_availability_check(const std::string& game) override { calls.push_back("availability " + game); }
    platform::Availability poll_availability() override { return availability; }
    std::unique_ptr<platform::KitLobby> create_lobby(platform::LobbyCallbacks& given) override {
        callbacks = &given;
        auto made = std::make_unique<FakeLobby>(calls);
        lobby = made.get();
        return made;
    }
    std::unique_ptr<platform::KitAccounts> create_accounts(std::int32_t product, std::int32_t namespace_id) override {
        calls.push_back("accounts " + std::to_string(product) + " " + std::to_string(namespace_id));
        auto made = std::make_unique<FakeAccounts>(calls);
        accounts = made.get();
        return made;
    }
    void register_key(std::int32_t id, const std::string& name) override { keys[id] = &name; }
    void begin_nat_negotiation(platform::SocketHandle, std::uint32_t, std::int32_t client_index,
                               platform::NatCallbacks given) override {
        calls.push_back("negotiate " + std::to_string(client_index));
        negotiations.push_back(std::move(given));
    }
    void nat_process(const std::uint8_t*, std::int32_t length, const NetworkAddress&) override {
        calls.push_back("natneg " + std::to_string(length));
    }
    void nat_think() override {}
    void http_startup() override { ++http_users; }
    void http_cleanup() override { --http_users; }
    void http_get(const std::string& url, const platform::HttpCallback& done) override {
        urls.push_back(url);
        const auto [result, body] = http ? http(url) : std::pair<std::int32_t, std::string>{6, ""};
        done(result, body);
    }
    std::string account_web_host() const override { return "http://accounts.test"; }
    void track_usage(std::int32_t user, std::int32_t product, const std::string& version,
                     std::int32_t distribution) override {
        calls.push_back("track " + std::to_string(user) + " " + std::to_string(product) + " " + version + " " +
                        std::to_string(distribution));
    }
    std::string fix_nick(const std::string& nick, std::size_t capacity) override {
        return "fixed " + nick + " " + std::to_string(capacity);
    }
    // The stand-in's utilities.
    void xxtea_encipher(std::vector<std::uint32_t>& words, const std::array<std::uint32_t, 4>& key) override {
        platform::matchmaking_protocol::xxtea_encipher(words, key);
    }
    std::string base64_encode(const std::vector<std::uint8_t>& bytes, std::string_view alphabet) override {
        return platform::matchmaking_protocol::base64_encode(bytes, alphabet);
    }
    std::int64_t dropped_answers() const override { return 0; }

    // Running: the object made its lobby and accounts connections.
    void start(Gamespy& gamespy) {
        availability = platform::Availability::available;
        gamespy.settings_loaded();
        gamespy.think();
        calls.clear();
    }

    platform::Availability availability = platform::Availability::waiting;
    std::vector<std::string> calls;
    platform::LobbyCallbacks* callbacks = nullptr;
    FakeLobby* lobby = nullptr;
    FakeAccounts* accounts = nullptr;
    std::map<std::int32_t, const std::string*> keys;
    std::vector<platform::NatCallbacks> negotiations;
    std::function<std::pair<std::int32_t, std::string>(const std::string&)> http;
    std::vector<std::string> urls;
    int http_users = 0;
};

// Hears every event word; keeps each as "word arg1|arg2".
class EventRecorder : public Class<EventRecorder> {
public:
    static constexpr std::uint32_t class_id = 0x7E57E0E1;
    static constexpr std::string_view script_name = "EventRecorder";

    static const std::vector<std::string>& words() {
        static const std::vector<std::string> list{
            "disconnected",     "nick_error",        "connect_succeeded",   "connect_failed",
            "new_user_succeeded", "new_user_failed", "suggest_unique_nick", "change_nick_succeeded",
            "change_nick_failed", "gp_error",        "qr_error",            "send_password_reminder_succeeded",
            "send_password_reminder_failed", "join_room_succeeded", "join_room_failed", "player_list_refreshed",
            "group_list_refreshed", "message",       "utm_message",         "room_name_changed",
            "room_mode_changed", "player_message",   "player_utm_message",  "player_joined",
            "player_left",      "kicked",            "player_changed_nick", "player_flags_changed",
            "ping",             "cross_ping",        "global_key_changed",  "room_key_changed",
            "ready_changed",    "game_started",      "list_games_failed",   "game_list_changed",
            "nat_negotiate_init_ack", "nat_negotiate_connectping", "nat_negotiate_succeeded",
            "nat_negotiate_failed",
        };
        return list;
    }
    static void register_members(script::MemberSet& set) {
        for (std::size_t i = 0; i < words().size(); ++i) {
            set.add_factory(script::idstring(words()[i]),
                            std::make_unique<script::MethodFactory>(&EventRecorder::heard, static_cast<int>(i)));
        }
    }

    script::ScriptValue heard(int id, const script::ArgumentList& arguments) {
        std::string line = words()[static_cast<std::size_t>(id)];
        for (std::size_t i = 0; i < arguments.size(); ++i) line += (i == 0 ? " " : "|") + arguments[i].to_string();
        events.push_back(line);
        if (on_heard) on_heard(line);
        return {};
    }

    script::ScriptValue value() { return script::ScriptValue::from_object(this); }

    std::vector<std::string> events;
    std::function<void(const std::string&)> on_heard;
};

// What the queue holds, as the recorder would hear it.
inline std::vector<std::string> queued(const Gamespy& gamespy) {
    std::vector<std::string> lines;
    for (const Gamespy::Event& event : gamespy.event_queue()) {
        std::string line = event.word.text();
        for (std::size_t i = 0; i < event.strings.size(); ++i) line += (i == 0 ? " " : "|") + event.strings[i];
        lines.push_back(line);
    }
    return lines;
}

}  // namespace kvr::test
