#include "platform/matchmaking/stand_in_lobby.h"

#include <algorithm>
#include <utility>

#include "network/system_socket.h"

namespace kvr::platform {

namespace mp = matchmaking_protocol;

namespace {

constexpr auto heartbeat_interval = std::chrono::seconds(5);
constexpr auto update_time_limit = std::chrono::seconds(10);

std::optional<RoomIndex> room_from(std::string_view field) {
    const std::optional<std::int32_t> index = mp::to_int(field);
    if (!index || *index < 0 || *index > 2) return std::nullopt;
    return static_cast<RoomIndex>(*index);
}

// Per room (title, group, staging): "1" on, "0" off.
std::string switches(const std::array<bool, 3>& on) {
    std::string text;
    for (const bool room : on) text += room ? '1' : '0';
    return text;
}

std::string room_text(RoomIndex room) { return std::to_string(static_cast<std::int32_t>(room)); }

std::string lookup(const StandInRecord::Keys& keys, std::string_view key, std::string_view fallback) {
    const auto found = keys.find(key);
    return std::string(found != keys.end() ? std::string_view(found->second) : fallback);
}

void send_datagram(SocketHandle socket, const NetworkAddress& to, const std::vector<std::uint8_t>& bytes) {
    if (socket != invalid_socket) udp_send_to(socket, to, bytes.data(), bytes.size());
}

}  // namespace

std::string StandInRecord::server_key(std::string_view key, std::string_view fallback) const {
    return lookup(server_keys, key, fallback);
}

std::string StandInRecord::player_key(std::int32_t player, std::string_view key, std::string_view fallback) const {
    if (player < 0 || static_cast<std::size_t>(player) >= players.size()) return std::string(fallback);
    return lookup(players[static_cast<std::size_t>(player)], key, fallback);
}

std::string StandInRecord::team_key(std::int32_t team, std::string_view key, std::string_view fallback) const {
    if (team < 0 || static_cast<std::size_t>(team) >= teams.size()) return std::string(fallback);
    return lookup(teams[static_cast<std::size_t>(team)], key, fallback);
}

StandInLobby::StandInLobby(StandInKit& kit, LobbyCallbacks& callbacks)
    : kit_(kit), callbacks_(callbacks), connection_(kit.service()) {}

StandInLobby::~StandInLobby() {
    if (update_socket_ != invalid_socket) udp_close(update_socket_);
}

void StandInLobby::set_title(const Title& title) { title_ = title; }

bool StandInLobby::open_connection() { return connection_.is_open() || connection_.open(); }

void StandInLobby::send(const Message& message) {
    if (login_ != Login::none) connection_.send(message);
}

void StandInLobby::think() {
    if (login_ != Login::none) {
        const bool open = connection_.pump(reader_);
        while (std::optional<std::string> line = reader_.next()) {
            if (std::optional<Message> message = mp::decode_message(*line)) {
                handle(*message);
            } else {
                kit_.note_dropped();
            }
        }
        if (!open && login_ != Login::none) lost("The connection to the matchmaking service was lost");
    }
    if (reporting_ && !token_.empty() && Clock::now() - last_heartbeat_ >= heartbeat_interval) heartbeat();
    read_update_answers();
    // What was answered without the service, in order.
    std::vector<std::function<void()>> calls = std::move(deferred_);
    deferred_.clear();
    for (auto& call : calls) call();
}

void StandInLobby::receive(const std::uint8_t* bytes, std::size_t length) {
    if (login_ == Login::none) login_ = Login::connecting;
    reader_.feed(bytes, length);
    while (std::optional<std::string> line = reader_.next()) {
        if (std::optional<Message> message = mp::decode_message(*line)) {
            handle(*message);
        } else {
            kit_.note_dropped();
        }
    }
}

void StandInLobby::refuse_connect(std::int32_t failure) {
    if (ConnectCallbacks waiting = std::exchange(connect_callbacks_, {}); waiting.connected)
        waiting.connected(false, failure);
}

void StandInLobby::end_session() {
    login_ = Login::none;
    connection_.close();
    reader_ = {};
    if (kit_.session_token == token_) kit_.session_token.clear();
    token_.clear();
    for (Room& room : rooms_) room = {};
    pings_.clear();
    playing_ = false;
    reporting_ = false;
    reporting_asked_ = false;
    // Requests in flight end with the session, heard in the next think.
    for (std::size_t i = 0; i < joining_.size(); ++i) {
        if (JoinCallback done = std::exchange(joining_[i], nullptr))
            defer([done = std::move(done), i] { done(false, 7, static_cast<RoomIndex>(i)); });
    }
    if (GroupCallback report = std::exchange(group_report_, nullptr))
        defer([report = std::move(report)] { report(false, {}); });
    for (auto& done : std::exchange(nick_changes_, {}))
        defer([this, done = std::move(done)] { done(false, nick_, nick_); });
}

void StandInLobby::lost(std::string_view reason) {
    const bool was_connected = login_ == Login::connected;
    const bool was_connecting = login_ == Login::connecting;
    end_session();
    if (was_connecting) {
        refuse_connect(0);
    } else if (was_connected) {
        callbacks_.disconnected(reason);
    }
}

// Login.

void StandInLobby::connect(const std::string& nick, std::int32_t profile, ConnectCallbacks callbacks) {
    // A new login ends the session there is.
    if (login_ != Login::none) end_session();
    connect_callbacks_ = std::move(callbacks);
    if (!open_connection()) {
        login_ = Login::none;
        defer([this] { refuse_connect(0); });
        return;
    }
    login_ = Login::connecting;
    send({"connect", nick, std::to_string(profile), title_.game_name, switches(title_.pings),
          switches(title_.cross_pings)});
}

void StandInLobby::login(std::int32_t namespace_id, const std::string& email, const std::string& nick,
                         const std::string& unique_nick, const std::string& password, ConnectCallbacks callbacks) {
    // A new login ends the session there is.
    if (login_ != Login::none) end_session();
    connect_callbacks_ = std::move(callbacks);
    if (!open_connection()) {
        login_ = Login::none;
        defer([this] { refuse_connect(0); });
        return;
    }
    login_ = Login::connecting;
    send({"login", std::to_string(namespace_id), email, nick, unique_nick, password, title_.game_name,
          switches(title_.pings), switches(title_.cross_pings)});
}

void StandInLobby::retry_with_nick(const std::string& nick) {
    if (login_ == Login::connecting) send({"retry", nick});
}

void StandInLobby::disconnect() {
    if (login_ == Login::none) return;
    send({"disconnect"});
    connection_.pump(reader_);
    end_session();
}

void StandInLobby::change_nick(const std::string& nick,
                               std::function<void(bool, std::string_view, std::string_view)> done) {
    if (login_ != Login::connected) {
        defer([this, nick, done = std::move(done)] { done(false, nick_, nick); });
        return;
    }
    nick_changes_.push_back(std::move(done));
    send({"change_nick", nick});
}

bool StandInLobby::handle_login(const Message& m) {
    const std::string& verb = m[0];
    if (verb == "nick_error" && m.size() >= 3) {
        const std::optional<std::int32_t> kind = mp::to_int(m[1]);
        if (!kind || login_ != Login::connecting) return false;
        if (connect_callbacks_.nick_error)
            connect_callbacks_.nick_error(*kind, m[2], std::vector<std::string>(m.begin() + 3, m.end()));
        return true;
    }
    if (verb == "connected" && m.size() == 4) {
        const std::optional<NetworkAddress> address = mp::parse_address(m[2]);
        if (!address || login_ != Login::connecting) return false;
        login_ = Login::connected;
        nick_ = m[1];
        public_address_ = *address;
        token_ = m[3];
        kit_.session_token = m[3];
        if (ConnectCallbacks waiting = std::exchange(connect_callbacks_, {}); waiting.connected)
            waiting.connected(true, 0);
        if (reporting_) heartbeat();
        return true;
    }
    if (verb == "connect_failed" && m.size() == 2) {
        const std::optional<std::int32_t> failure = mp::to_int(m[1]);
        if (!failure || login_ != Login::connecting) return false;
        login_ = Login::none;
        connection_.close();
        reader_ = {};
        refuse_connect(*failure);
        return true;
    }
    if (verb == "nick_changed" && m.size() == 4) {
        const std::optional<std::int32_t> ok = mp::to_int(m[1]);
        if (!ok || nick_changes_.empty()) return false;
        auto done = std::move(nick_changes_.front());
        nick_changes_.erase(nick_changes_.begin());
        if (*ok != 0) nick_ = m[3];
        done(*ok != 0, m[2], m[3]);
        return true;
    }
    if (verb == "lost" && m.size() == 2) {
        if (login_ == Login::none) return false;
        lost(m[1]);
        return true;
    }
    if (verb == "echo" && m.size() == 2) {
        send(m);
        return true;
    }
    if (verb == "reporting_error" && m.size() == 3) {
        const std::optional<std::int32_t> kind = mp::to_int(m[1]);
        if (!kind) return false;
        callbacks_.reporting_error(*kind, m[2]);
        return true;
    }
    if (verb == "natneg_request" && m.size() == 2) {
        const std::optional<std::uint32_t> cookie = mp::to_uint(m[1]);
        if (!cookie) return false;
        callbacks_.nat_negotiate_request(*cookie);
        return true;
    }
    return false;
}

void StandInLobby::handle(const Message& m) {
    if (login_ == Login::none || !(handle_login(m) || handle_room(m) || handle_listing(m))) kit_.note_dropped();
}

// Rooms.

void StandInLobby::join(RoomIndex room, Message request, JoinCallback done) {
    const auto index = static_cast<std::size_t>(room);
    if (login_ != Login::connected || joining_[index]) {
        const std::int32_t result = login_ != Login::connected ? 7 : 9;
        defer([done = std::move(done), result, room] { done(false, result, room); });
        return;
    }
    if (room_of(room).joined) {
        defer([done = std::move(done), room] { done(false, 5, room); });
        return;
    }
    joining_[index] = std::move(done);
    joining_members_[index].clear();
    send(request);
}

void StandInLobby::join_title_room(const std::string& password, JoinCallback done) {
    join(RoomIndex::title, {"join", "0", "", password}, std::move(done));
}

void StandInLobby::join_group_room(std::int32_t group, JoinCallback done) {
    join(RoomIndex::group, {"join", "1", std::to_string(group), ""}, std::move(done));
}

void StandInLobby::create_staging_room(const std::string& name, std::int32_t max_players, const std::string& password,
                                       SocketHandle socket, std::int32_t port, JoinCallback done) {
    if (login_ == Login::connected && !joining_[2] && !rooms_[2].joined) {
        report_socket_ = socket;
        report_port_ = port;
        reporting_ = true;
    }
    join(RoomIndex::staging,
         {"create_staging", name, std::to_string(max_players), password, std::to_string(port)}, std::move(done));
    if (reporting_) heartbeat();
}

void StandInLobby::join_staging_room(const ServerHandle& server, const std::string& password, JoinCallback done) {
    const auto* record = dynamic_cast<const StandInRecord*>(server.get());
    if (record == nullptr) {
        defer([done = std::move(done)] { done(false, 9, RoomIndex::staging); });
        return;
    }
    join(RoomIndex::staging, {"join", "2", std::to_string(record->id), password}, std::move(done));
}

void StandInLobby::leave_room(RoomIndex room, const std::string& reason) {
    if (!room_of(room).joined) return;
    send({"leave", room_text(room), reason});
    room_of(room) = {};
    if (room == RoomIndex::staging) reporting_ = reporting_asked_;
}

void StandInLobby::set_room_name(RoomIndex room, const std::string& name) {
    if (room_of(room).joined) send({"set_room_name", room_text(room), name});
}

void StandInLobby::list_group_rooms(GroupCallback report) {
    if (login_ != Login::connected || group_report_) {
        defer([report = std::move(report)] { report(false, {}); });
        return;
    }
    group_report_ = std::move(report);
    send({"groups"});
}

void StandInLobby::enumerate_players(RoomIndex room, PlayerCallback report) {
    // The copy the service keeps current; answered in the next think.
    defer([this, room, report = std::move(report)] {
        const Room& current = room_of(room);
        if (!current.joined) return report(false, room, -1, "", 0);
        std::int32_t index = 0;
        for (const auto& [nick, flags] : current.members) report(true, room, index++, nick, flags);
        report(true, room, -1, "", 0);
    });
}

void StandInLobby::message_room(RoomIndex room, const std::string& text, std::int32_t type) {
    if (room_of(room).joined) send({"message", room_text(room), std::to_string(type), text});
}

void StandInLobby::message_player(const std::string& nick, const std::string& text, std::int32_t type) {
    send({"private", nick, std::to_string(type), text});
}

void StandInLobby::kick(RoomIndex room, const std::string& nick, const std::string& reason) {
    if (room_of(room).joined) send({"kick", room_text(room), nick, reason});
}

bool StandInLobby::is_host(const std::string& nick, RoomIndex room) const {
    return (player_flags(nick, room).value_or(0) & host_flag) != 0;
}

std::optional<std::uint32_t> StandInLobby::player_flags(const std::string& nick, RoomIndex room) const {
    const Room& current = room_of(room);
    const auto found = current.members.find(nick);
    if (!current.joined || found == current.members.end()) return std::nullopt;
    return found->second;
}

std::optional<std::int32_t> StandInLobby::player_ping(const std::string& nick) const {
    const auto found = pings_.find(nick);
    if (found == pings_.end()) return std::nullopt;
    return found->second;
}

void StandInLobby::set_ready(bool ready) {
    if (rooms_[2].joined) send({"ready", ready ? "1" : "0"});
}

bool StandInLobby::are_all_ready() const {
    const Room& staging = rooms_[2];
    return staging.joined && std::all_of(staging.members.begin(), staging.members.end(),
                                         [](const auto& member) { return (member.second & ready_flag) != 0; });
}

void StandInLobby::start_game(const std::string& message, std::int32_t options) {
    if (!rooms_[2].joined) return;
    playing_ = true;
    send({"start_game", message, std::to_string(options)});
}

void StandInLobby::start_playing() {
    playing_ = true;
    send({"playing", "1"});
}

void StandInLobby::stop_game() {
    playing_ = false;
    send({"playing", "0"});
}

bool StandInLobby::handle_room(const Message& m) {
    const std::string& verb = m[0];
    if (m.size() < 2) return false;
    if (verb == "group") {
        const std::optional<std::int32_t> id = mp::to_int(m[1]);
        if (!id || !group_report_) return false;
        GroupRoom group;
        group.id = *id;
        if (*id != 0) {
            if (m.size() != 7) return false;
            group.name = m[2];
            for (std::size_t i = 0; i < 4; ++i) {
                const std::optional<std::int32_t> count = mp::to_int(m[3 + i]);
                if (!count) return false;
                group.counts[i] = *count;
            }
            group_report_(true, group);
        } else {
            std::exchange(group_report_, nullptr)(true, group);
        }
        return true;
    }
    if (verb == "ping" && m.size() == 3) {
        const std::optional<std::int32_t> ping = mp::to_int(m[2]);
        if (!ping) return false;
        pings_[m[1]] = *ping;
        callbacks_.ping(m[1], *ping);
        return true;
    }
    if (verb == "cross_ping" && m.size() == 4) {
        const std::optional<std::int32_t> ping = mp::to_int(m[3]);
        if (!ping) return false;
        callbacks_.cross_ping(m[1], m[2], *ping);
        return true;
    }
    if (verb == "player_message" && m.size() == 4) {
        const std::optional<std::int32_t> type = mp::to_int(m[2]);
        if (!type) return false;
        callbacks_.player_message(m[1], m[3], *type);
        return true;
    }
    if (verb == "player_utm" && m.size() == 4) {
        callbacks_.player_utm(m[1], m[2], m[3]);
        return true;
    }
    if (verb == "ready_changed" && m.size() == 3) {
        const std::optional<std::int32_t> ready = mp::to_int(m[2]);
        if (!ready) return false;
        callbacks_.ready_changed(m[1], *ready != 0);
        return true;
    }
    if (verb == "global_key" && m.size() == 4) {
        callbacks_.global_key_changed(m[1], m[2], m[3]);
        return true;
    }
    if (verb == "game_started" && m.size() == 5) {
        auto record = std::make_shared<StandInRecord>();
        const std::optional<std::uint32_t> id = mp::to_uint(m[1]);
        const std::optional<NetworkAddress> public_address = mp::parse_address(m[2]);
        const std::optional<NetworkAddress> private_address = mp::parse_address(m[3]);
        if (!id || !public_address || !private_address || !rooms_[2].joined) return false;
        record->id = *id;
        record->public_ = *public_address;
        record->private_ = *private_address;
        record->has_private_ = true;
        playing_ = true;
        callbacks_.game_started(record, m[4]);
        return true;
    }
    // The rest name a room first.
    const std::optional<RoomIndex> room = room_from(m[1]);
    if (!room) return false;
    Room& current = room_of(*room);
    const auto index = static_cast<std::size_t>(*room);
    if (verb == "member" && m.size() == 4) {
        const std::optional<std::uint32_t> flags = mp::to_uint(m[3]);
        if (!flags || !joining_[index]) return false;
        joining_members_[index][m[2]] = *flags;
        return true;
    }
    if (verb == "joined" && m.size() == 5) {
        const std::optional<std::int32_t> ok = mp::to_int(m[2]);
        const std::optional<std::int32_t> result = mp::to_int(m[3]);
        if (!ok || !result || !joining_[index]) return false;
        JoinCallback done = std::exchange(joining_[index], nullptr);
        if (*ok != 0) {
            current.joined = true;
            current.name = m[4];
            current.members = std::move(joining_members_[index]);
        } else if (*room == RoomIndex::staging) {
            reporting_ = reporting_asked_;
        }
        joining_members_[index].clear();
        done(*ok != 0, *result, *room);
        return true;
    }
    // Reports about a room this lobby is in.
    if (!current.joined) return false;
    if (verb == "room_message" && m.size() == 5) {
        const std::optional<std::int32_t> type = mp::to_int(m[3]);
        if (!type) return false;
        callbacks_.room_message(*room, m[2], m[4], *type);
        return true;
    }
    if (verb == "room_utm" && m.size() == 5) {
        callbacks_.room_utm(*room, m[2], m[3], m[4]);
        return true;
    }
    if (verb == "room_name_changed" && m.size() == 3) {
        current.name = m[2];
        callbacks_.room_name_changed(*room);
        return true;
    }
    if (verb == "room_mode_changed" && m.size() == 2) {
        callbacks_.room_mode_changed(*room);
        return true;
    }
    if (verb == "player_joined" && m.size() == 4) {
        const std::optional<std::uint32_t> flags = mp::to_uint(m[3]);
        if (!flags) return false;
        current.members[m[2]] = *flags;
        callbacks_.player_joined(*room, m[2]);
        return true;
    }
    if (verb == "player_left" && m.size() == 4) {
        current.members.erase(m[2]);
        callbacks_.player_left(*room, m[2], m[3]);
        return true;
    }
    if (verb == "kicked" && m.size() == 4) {
        current = {};
        if (*room == RoomIndex::staging) reporting_ = reporting_asked_;
        callbacks_.kicked(*room, m[2], m[3]);
        return true;
    }
    if (verb == "new_player_list" && m.size() == 2) {
        callbacks_.new_player_list(*room);
        return true;
    }
    if (verb == "player_changed_nick" && m.size() == 4) {
        if (const auto found = current.members.find(m[2]); found != current.members.end()) {
            const std::uint32_t flags = found->second;
            current.members.erase(found);
            current.members[m[3]] = flags;
        }
        callbacks_.player_changed_nick(*room, m[2], m[3]);
        return true;
    }
    if (verb == "player_flags" && m.size() == 4) {
        const std::optional<std::uint32_t> flags = mp::to_uint(m[3]);
        if (!flags) return false;
        current.members[m[2]] = *flags;
        callbacks_.player_flags_changed(*room, m[2], *flags);
        return true;
    }
    if (verb == "room_key" && m.size() == 5) {
        callbacks_.room_key_changed(*room, m[2], m[3], m[4]);
        return true;
    }
    return false;
}

// Reporting.

void StandInLobby::start_reporting(SocketHandle socket, std::int32_t port) {
    report_socket_ = socket;
    report_port_ = port;
    reporting_ = true;
    reporting_asked_ = true;
    heartbeat();
}

void StandInLobby::heartbeat() {
    last_heartbeat_ = Clock::now();
    if (token_.empty()) return;
    NetworkAddress here = connection_.local_address();
    here.port_field = {static_cast<std::uint8_t>(report_port_ >> 8), static_cast<std::uint8_t>(report_port_)};
    send_datagram(report_socket_, kit_.service(),
                  mp::encode_datagram(nullptr, {"heartbeat", token_, here.text(), reporting_asked_ ? "1" : "0"}));
}

void StandInLobby::parse_query(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) {
    if (length < 0) return;
    const std::optional<Message> m = mp::decode_datagram(bytes, static_cast<std::size_t>(length), &mp::query_marker);
    if (!m) return kit_.note_dropped();
    const std::string& verb = (*m)[0];
    if (verb == "query" && m->size() == 2) {
        // Anyone may ask what a hosted game shows; no one else gets an answer.
        if (reporting_) answer_query((*m)[1], from);
        return;
    }
    // The rest only the service may say.
    if (from != kit_.service()) return kit_.note_dropped();
    if (verb == "address" && m->size() == 2) {
        const std::optional<NetworkAddress> address = mp::parse_address((*m)[1]);
        if (!address) return kit_.note_dropped();
        public_address_ = *address;
        callbacks_.public_address(*address);
        return;
    }
    if (verb == "error" && m->size() == 3) {
        const std::optional<std::int32_t> kind = mp::to_int((*m)[1]);
        if (!kind) return kit_.note_dropped();
        callbacks_.reporting_error(*kind, (*m)[2]);
        return;
    }
    kit_.note_dropped();
}

// The answer: the server keys as name and value, then per kind (players,
// teams) the count, the key names and the values of every slot.
void StandInLobby::answer_query(const std::string& sequence, const NetworkAddress& to) {
    Message answer{"keys", sequence};
    std::vector<std::string> names;
    const auto named = [&](std::int32_t kind) {
        std::vector<std::pair<std::int32_t, std::string>> keys;
        for (const std::uint8_t id : callbacks_.key_list(kind)) {
            std::string name = kit_.key_name(id);
            if (!name.empty()) keys.emplace_back(id, std::move(name));
        }
        return keys;
    };
    const auto server = named(0);
    answer.push_back(std::to_string(server.size()));
    for (const auto& [id, name] : server) {
        answer.push_back(name);
        answer.push_back(callbacks_.server_key(id));
    }
    for (std::int32_t kind = 1; kind <= 2; ++kind) {
        const std::int32_t slots = std::max(0, callbacks_.count(kind));
        const auto keys = named(kind);
        answer.push_back(std::to_string(slots));
        answer.push_back(std::to_string(keys.size()));
        for (const auto& key : keys) answer.push_back(key.second);
        for (std::int32_t slot = 0; slot < slots; ++slot) {
            for (const auto& key : keys)
                answer.push_back(kind == 1 ? callbacks_.player_key(key.first, slot) : callbacks_.team_key(key.first, slot));
        }
    }
    send_datagram(report_socket_, to, mp::encode_datagram(nullptr, answer));
}

// Listing.

void StandInLobby::start_listing(const std::vector<std::uint8_t>& keys, const std::string& filter,
                                 ListingCallback report) {
    if (login_ != Login::connected) {
        defer([report = std::move(report)] { report(false, "", nullptr, false, 0, 0); });
        return;
    }
    listing_ = std::move(report);
    Message request{"list_games", filter};
    for (const std::uint8_t id : keys) {
        std::string name = kit_.key_name(id);
        if (!name.empty()) request.push_back(std::move(name));
    }
    send(request);
}

void StandInLobby::stop_listing() {
    if (!listing_) return;
    listing_ = nullptr;
    send({"stop_listing"});
}

bool StandInLobby::read_record(const Message& m, std::size_t first, StandInRecord& record) const {
    // staging, public, private, reachable, then key and value pairs.
    if (m.size() < first + 4 || (m.size() - first - 4) % 2 != 0) return false;
    const std::optional<NetworkAddress> public_address = mp::parse_address(m[first + 1]);
    const std::optional<NetworkAddress> private_address = mp::parse_address(m[first + 2]);
    const std::optional<std::int32_t> reachable = mp::to_int(m[first + 3]);
    if (!public_address || !private_address || !reachable) return false;
    record.public_ = *public_address;
    record.private_ = *private_address;
    record.has_private_ = !private_address->is_null();
    record.reachable_ = *reachable != 0;
    for (std::size_t i = first + 4; i < m.size(); i += 2) record.server_keys[m[i]] = m[i + 1];
    return true;
}

bool StandInLobby::handle_listing(const Message& m) {
    const std::string& verb = m[0];
    if (verb == "listing_failed" && m.size() == 1) {
        if (!listing_) return false;
        listing_(false, "", nullptr, false, 0, 0);
        return true;
    }
    if (verb != "game" || m.size() < 3 || !listing_) return false;
    const std::optional<std::int32_t> kind = mp::to_int(m[1]);
    const std::optional<std::int32_t> progress = mp::to_int(m[2]);
    if (!kind || !progress) return false;
    if (*kind == 3 && m.size() == 3) {
        records_.clear();
        listing_(true, "", nullptr, false, 3, *progress);
        return true;
    }
    if (m.size() < 4) return false;
    const std::optional<std::uint32_t> id = mp::to_uint(m[3]);
    if (!id) return false;
    const auto found = records_.find(*id);
    if (*kind == 2 && m.size() == 4) {
        if (found == records_.end()) return false;
        const ServerHandle record = found->second;
        records_.erase(found);
        listing_(true, "", record, false, 2, *progress);
        return true;
    }
    if ((*kind != 0 && *kind != 1) || m.size() < 6) return false;
    // id, name, staging and the record.
    const std::optional<std::int32_t> staging = mp::to_int(m[5]);
    if (!staging) return false;
    if (*kind == 0) {
        auto record = std::make_shared<StandInRecord>();
        record->id = *id;
        if (found != records_.end() || !read_record(m, 5, *record)) return false;
        record->name = m[4];
        record->staging = *staging != 0;
        records_[*id] = record;
        listing_(true, m[4], record, *staging != 0, 0, *progress);
        return true;
    }
    if (found == records_.end()) return false;
    StandInRecord updated = *found->second;
    if (!read_record(m, 5, updated)) return false;
    updated.name = m[4];
    updated.staging = *staging != 0;
    *found->second = std::move(updated);
    listing_(true, m[4], found->second, *staging != 0, 1, *progress);
    return true;
}

void StandInLobby::update_server(const ServerHandle& server) {
    const auto record = std::dynamic_pointer_cast<StandInRecord>(server);
    if (!record) return;
    if (update_socket_ == invalid_socket) update_socket_ = udp_open();
    const std::uint32_t sequence = ++next_update_;
    updates_[sequence] = {record, Clock::now()};
    send_datagram(update_socket_, record->public_,
                  mp::encode_datagram(&mp::query_marker, {"query", std::to_string(sequence)}));
}

void StandInLobby::read_update_answers() {
    if (update_socket_ == invalid_socket) return;
    std::uint8_t buffer[4096];
    for (;;) {
        NetworkAddress from;
        const SocketTransfer transfer = udp_receive_from(update_socket_, buffer, sizeof buffer, from);
        if (transfer.status == SocketStatus::would_block) break;
        if (transfer.status != SocketStatus::done) continue;
        const std::optional<Message> m = mp::decode_datagram(buffer, static_cast<std::size_t>(transfer.bytes), nullptr);
        const std::optional<std::uint32_t> sequence = m && m->size() >= 3 && (*m)[0] == "keys"
                                                          ? mp::to_uint((*m)[1])
                                                          : std::nullopt;
        const auto found = sequence ? updates_.find(*sequence) : updates_.end();
        const std::shared_ptr<StandInRecord> record =
            found != updates_.end() ? found->second.record.lock() : nullptr;
        // Only the game asked answers for itself.
        if (!record || from != record->public_) {
            kit_.note_dropped();
            continue;
        }
        StandInRecord updated = *record;
        const Message& fields = *m;
        std::size_t at = 2;
        const auto number = [&](std::int32_t& out) {
            const std::optional<std::int32_t> value = at < fields.size() ? mp::to_int(fields[at]) : std::nullopt;
            if (!value || *value < 0 || *value > 1024) return false;
            out = *value;
            ++at;
            return true;
        };
        bool good = true;
        std::int32_t count = 0;
        good = number(count) && at + 2 * static_cast<std::size_t>(count) <= fields.size();
        for (std::int32_t i = 0; good && i < count; ++i, at += 2) updated.server_keys[fields[at]] = fields[at + 1];
        for (int kind = 1; good && kind <= 2; ++kind) {
            std::int32_t slots = 0;
            std::int32_t keys = 0;
            good = number(slots) && number(keys) &&
                   at + static_cast<std::size_t>(keys) * (1 + static_cast<std::size_t>(slots)) <= fields.size();
            if (!good) break;
            const std::size_t names = at;
            at += static_cast<std::size_t>(keys);
            std::vector<StandInRecord::Keys>& table = kind == 1 ? updated.players : updated.teams;
            table.assign(static_cast<std::size_t>(slots), {});
            for (auto& slot : table) {
                for (std::int32_t key = 0; key < keys; ++key) slot[fields[names + static_cast<std::size_t>(key)]] = fields[at++];
            }
        }
        if (!good || at != fields.size()) {
            kit_.note_dropped();
            continue;
        }
        updated.ping_ = static_cast<std::int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - found->second.sent).count());
        *record = std::move(updated);
        updates_.erase(found);
        if (listing_ && records_.contains(record->id)) listing_(true, record->name, record, record->staging, 1, 100);
    }
    // Questions nobody answered are forgotten.
    const Clock::time_point now = Clock::now();
    std::erase_if(updates_, [&](const auto& entry) { return now - entry.second.sent > update_time_limit; });
}

void StandInLobby::send_nat_cookie(const NetworkAddress& host, std::uint32_t cookie) {
    send({"natneg_cookie", host.text(), std::to_string(cookie)});
}

}  // namespace kvr::platform
