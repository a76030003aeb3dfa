#include "matchmaking_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/matchmaking/service_protocol.h"

namespace kvr::tools {

namespace mp = platform::matchmaking_protocol;
using Message = mp::Message;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view title_game = "ironwakegd";
constexpr std::string_view title_room_name = "Ironwake lobby";
constexpr std::string_view url_safe_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=";
constexpr std::uint32_t staging_flag = 1U << 0;
constexpr std::uint32_t ready_flag = 1U << 1;
constexpr std::uint32_t playing_flag = 1U << 2;
constexpr std::uint32_t host_flag = 1U << 4;
constexpr std::size_t http_request_limit = 8 * 1024;
// The longest HTTP method name.
constexpr std::size_t max_method = 16;

// A method token: capitals only, as every registered method is written.
bool is_http_method(std::string_view word) {
    return !word.empty() && word.size() <= max_method &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> data(bytes);
    if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1) throw std::runtime_error("[MatchmakingService] No random bytes");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : data) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A salted, stretched hash: secrets are never kept as given.
struct SecretHash {
    std::string salt;
    std::array<unsigned char, 32> hash{};

    static SecretHash of(const std::string& secret) {
        SecretHash result;
        result.salt = random_hex(16);
        result.hash = digest(secret, result.salt);
        return result;
    }
    bool matches(const std::string& secret) const {
        const std::array<unsigned char, 32> other = digest(secret, salt);
        return CRYPTO_memcmp(other.data(), hash.data(), hash.size()) == 0;
    }
    static std::array<unsigned char, 32> digest(const std::string& secret, const std::string& salt) {
        std::array<unsigned char, 32> out{};
        PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 1000,
                          EVP_sha256(), static_cast<int>(out.size()), out.data());
        return out;
    }
};

bool valid_nick(std::string_view nick) {
    if (nick.size() < 3 || nick.size() > 20) return false;
    for (const char c : nick) {
        if (c < '"' || c > '~' || c == '\\') return false;
    }
    return nick[0] != '@' && nick[0] != '+' && nick[0] != '#' && nick[0] != ':' && (nick[0] < '0' || nick[0] > '9');
}

sockaddr_in to_system(const NetworkAddress& address) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    std::memcpy(&result.sin_port, address.port_field.data(), 2);
    std::memcpy(&result.sin_addr, address.address.data(), 4);
    return result;
}

NetworkAddress from_system(const sockaddr_in& address) {
    NetworkAddress result;
    std::memcpy(result.port_field.data(), &address.sin_port, 2);
    std::memcpy(result.address.data(), &address.sin_addr, 4);
    return result;
}

std::string ip_text(const NetworkAddress& address) {
    NetworkAddress ip = address;
    ip.port_field = {0, 0};
    return ip.text();
}

std::string url_decode(std::string_view text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            result += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            result += text[i] == '+' ? ' ' : text[i];
        }
    }
    return result;
}

// The password-reminder pages this service answers.
bool is_password_page(std::string_view path) {
    return path == "/password/Enc.aspx" || path == "/password/Send.aspx";
}

std::map<std::string, std::string> query_fields(std::string_view query) {
    std::map<std::string, std::string> fields;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos)
            fields[url_decode(pair.substr(0, equals))] = url_decode(pair.substr(equals + 1));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return fields;
}

}  // namespace

class MatchmakingService::State {
public:
    State(Options options, std::mutex& mails_lock) : options_(std::move(options)), mails_lock_(mails_lock) {}
    ~State();

    void start();
    void step(int milliseconds);
    std::uint16_t port() const { return port_; }
    std::vector<Mail> mails;

private:
    enum class Kind { unknown, lobby, accounts, http };

    struct Session {
        int socket = -1;
        Kind kind = Kind::unknown;
        NetworkAddress peer;
        Clock::time_point accepted;
        std::string incoming;
        mp::LineReader reader;
        std::string outgoing;
        bool closing = false;
        // The lobby.
        bool connecting = false;
        bool connected = false;
        std::string nick;
        std::string token;
        std::int32_t profile = 0;
        std::array<bool, 3> pings{};
        std::array<bool, 3> cross_pings{};
        std::int32_t rtt = 0;
        Clock::time_point echo_sent;
        std::array<std::uint32_t, 3> rooms{};  // room ids, 0: none
        std::uint32_t flags = 0;               // ready, playing
        // A hosted game.
        std::uint32_t game = 0;
        bool reporting = false;
        std::optional<NetworkAddress> game_address;
        NetworkAddress private_address = NetworkAddress::null();
        std::map<std::string, std::string> keys;
        std::uint32_t query = 0;
        // A listing, and the games it was shown.
        bool listing = false;
        std::string filter;
        std::vector<std::string> listing_keys;
        std::set<std::uint32_t> shown;
    };

    struct Room {
        std::uint32_t id = 0;
        std::int32_t kind = 0;
        std::string name;
        std::vector<int> members;  // sockets, in join order
        std::int32_t max_players = 0;
        std::optional<SecretHash> password;
        int host = -1;
    };

    struct Profile {
        std::int32_t id = 0;
        std::string nick;
        std::string unique_nick;
        std::string country;
    };

    struct Account {
        std::string email;
        SecretHash password;
        std::vector<Profile> profiles;
    };

    struct ReminderKey {
        std::int32_t encryption;
        std::int32_t encoding;
        std::string key;
        Clock::time_point made;
    };

    Clock::time_point now() const { return options_.clock ? options_.clock() : Clock::now(); }

    void accept_sessions();
    void read_session(Session& session);
    // ended: the client sent all it will (it half-closed its connection).
    void serve_http(Session& session, bool ended);
    // The status, headers and body; the session closes once it is sent.
    void answer_http(Session& session, std::string_view status, std::string_view body,
                     std::string_view extra_headers = {}, bool with_body = true);
    void close_session(Session& session);
    // Closes the connections past their time to say what they want.
    void close_late_requests();
    void send(Session& session, const Message& message);
    void send_udp(const NetworkAddress& to, const std::array<std::uint8_t, 2>* marker, const Message& message);
    void read_datagrams();
    void handle_datagram(const std::uint8_t* bytes, std::size_t length, const NetworkAddress& from);
    void handle_lobby(Session& session, const Message& m);
    void handle_accounts(Session& session, const Message& m);
    void connect_nick(Session& session, const std::string& nick);
    void logged_in(Session& session, const std::string& nick, std::int32_t profile);
    std::vector<std::string> free_nicks(const std::string& nick, std::size_t count) const;
    Session* by_nick(std::string_view nick);
    Session* by_socket(int socket);
    Room* room(std::uint32_t id);
    std::uint32_t flags_in(const Session& session, const Room& room) const;
    void join(Session& session, std::int32_t kind, Room& room);
    void leave(Session& session, std::int32_t kind, const std::string& reason);
    void to_room(const Room& room, const Message& message, int except = -1);
    void pings_for(Session& session, const Room& room);
    // The hosted games' listing.
    bool game_visible(const Session& host) const;
    std::string game_name(const Session& host) const;
    Message game_message(std::int32_t kind, std::int32_t progress, const Session& host, const Session& viewer) const;
    bool filter_accepts(const Session& viewer, const Session& host) const;
    void game_changed(Session& host);
    void game_gone(Session& host);
    std::string password_page(std::string_view path, std::string_view query);
    // Drops the reminder keys past their time, and the oldest while the
    // table is full.
    void forget_reminder_keys(std::size_t room_for);

    Options options_;
    std::mutex& mails_lock_;
    int listener_ = -1;
    std::size_t max_sessions_ = 0;
    // Out of file descriptors: the listener waits for a session to close
    // (polling it would wake at once, again and again).
    bool listener_paused_ = false;
    int udp_ = -1;
    std::uint16_t port_ = 0;
    std::map<int, Session> sessions_;
    std::map<std::uint32_t, Room> rooms_;
    std::uint32_t next_room_ = 100;
    std::vector<Account> accounts_;
    std::int32_t next_profile_ = 1;
    std::map<std::uint32_t, std::array<std::optional<NetworkAddress>, 2>> negotiations_;
    // By version: the oldest first.
    std::map<std::uint64_t, ReminderKey> reminder_keys_;
    std::uint64_t next_reminder_version_ = 1;
};

MatchmakingService::State::~State() {
    for (auto& [socket, session] : sessions_) ::close(socket);
    if (listener_ >= 0) ::close(listener_);
    if (udp_ >= 0) ::close(udp_);
}

void MatchmakingService::State::start() {
    const std::optional<NetworkAddress> where = mp::parse_address(options_.address + ":" + std::to_string(options_.port));
    if (!where) throw std::runtime_error("[MatchmakingService] Not an IPv4 address: " + options_.address);
    // Port 0: the TCP port the system picks must also be free for UDP.
    for (int attempt = 0; attempt < 20 && udp_ < 0; ++attempt) {
        if (listener_ >= 0) ::close(listener_);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = to_system(*where);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0)
            throw std::runtime_error("[MatchmakingService] Cannot listen on " + where->text() + ": " +
                                     std::strerror(errno));
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(udp_);
            udp_ = -1;
            if (options_.port != 0)
                throw std::runtime_error("[MatchmakingService] Cannot bind UDP port " + std::to_string(port_));
        }
    }
    if (udp_ < 0) throw std::runtime_error("[MatchmakingService] No port free for both TCP and UDP");
    // Room kept for the listener, the UDP socket and what the process has open.
    max_sessions_ = options_.max_sessions;
    if (max_sessions_ == 0) {
        rlimit limit{};
        const rlim_t files = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
        max_sessions_ = files == RLIM_INFINITY || files > 4096 + 64 ? 4096 : files > 128 ? static_cast<std::size_t>(files - 64) : 64;
    }
    rooms_[1] = {1, 1, "Harbour", {}, 0, std::nullopt, -1};
    rooms_[2] = {2, 1, "Highlands", {}, 0, std::nullopt, -1};
    rooms_[3] = {3, 0, std::string(title_room_name), {}, 0, std::nullopt, -1};
}

void MatchmakingService::State::step(int milliseconds) {
    // A negative descriptor is left out of the poll.
    std::vector<pollfd> polled{{listener_paused_ ? -1 : listener_, POLLIN, 0}, {udp_, POLLIN, 0}};
    // A closing session is not read again (a client that half-closed
    // stays readable, at its end, for good).
    for (const auto& [socket, session] : sessions_)
        polled.push_back(
            {socket,
             static_cast<short>((session.closing ? 0 : POLLIN) | (session.outgoing.empty() ? 0 : POLLOUT)),
             0});
    if (::poll(polled.data(), polled.size(), milliseconds) <= 0) {
        // Nothing arrived, but a request may have run out of time.
        for (auto& polled_one : polled) polled_one.revents = 0;
    }
    if (polled[0].revents != 0) accept_sessions();
    if (polled[1].revents != 0) read_datagrams();
    for (std::size_t i = 2; i < polled.size(); ++i) {
        const auto found = sessions_.find(polled[i].fd);
        if (found == sessions_.end() || polled[i].revents == 0) continue;
        Session& session = found->second;
        if (!session.closing && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_session(session);
        // What waits goes out, also to a session about to close (an HTTP answer).
        if (!session.outgoing.empty()) send(session, {});
    }
    close_late_requests();
    std::vector<int> closed;
    for (auto& [socket, session] : sessions_) {
        if (session.closing && session.outgoing.empty()) closed.push_back(socket);
    }
    for (const int socket : closed) close_session(sessions_.at(socket));
    if (!closed.empty()) listener_paused_ = false;
}

void MatchmakingService::State::close_late_requests() {
    const Clock::time_point now = this->now();
    const auto allowed = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(options_.request_seconds, 0.0, 86400.0)));
    for (auto& [socket, session] : sessions_) {
        if (session.closing || (session.kind != Kind::unknown && session.kind != Kind::http) ||
            now - session.accepted <= allowed)
            continue;
        if (session.kind == Kind::http) {
            answer_http(session, "408 Request Timeout", "request not sent in time\n");
        } else {
            session.outgoing.clear();
            session.closing = true;
        }
    }
}

void MatchmakingService::State::accept_sessions() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int socket = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) listener_paused_ = !sessions_.empty();
            return;
        }
        if (sessions_.size() >= max_sessions_) {
            ::close(socket);
            continue;
        }
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Session& session = sessions_[socket];
        session.socket = socket;
        session.peer = from_system(peer);
        session.accepted = now();
    }
}

void MatchmakingService::State::send(Session& session, const Message& message) {
    if (!message.empty()) session.outgoing += mp::encode_message(message);
    while (!session.outgoing.empty()) {
        const ssize_t sent = ::send(session.socket, session.outgoing.data(), session.outgoing.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                session.outgoing.clear();
                session.closing = true;
            }
            return;
        }
        session.outgoing.erase(0, static_cast<std::size_t>(sent));
    }
}

void MatchmakingService::State::read_session(Session& session) {
    std::uint8_t buffer[4096];
    // The client's end of its sending (a half-close, or a close) comes
    // after what it sent, often in the same read: that is answered first.
    bool ended = false;
    for (;;) {
        const ssize_t received = ::recv(session.socket, buffer, sizeof buffer, 0);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (received < 0 && errno == EINTR) continue;
        if (received < 0) {
            session.outgoing.clear();
            session.closing = true;
            return;
        }
        if (received == 0) {
            ended = true;
            break;
        }
        if (session.kind == Kind::unknown) {
            session.incoming.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(received));
            // The first word decides: a lobby or accounts verb ends at a tab
            // or a line feed, an HTTP method at a space.
            const std::size_t word_end = session.incoming.find_first_of(" \t\n");
            if (session.incoming.size() < 4 || (word_end == std::string::npos && session.incoming.size() <= max_method))
                continue;
            session.kind = is_http_method(session.incoming.substr(0, word_end)) && word_end < session.incoming.size() &&
                                   session.incoming[word_end] == ' '
                               ? Kind::http
                           : session.incoming.starts_with("req\t") || session.incoming.starts_with("set_info\t") ||
                                   session.incoming.starts_with("release_profile\t") ||
                                   session.incoming.starts_with("transfer_reply\t")
                               ? Kind::accounts
                               : Kind::lobby;
            if (session.kind != Kind::http) {
                session.reader.feed(reinterpret_cast<const std::uint8_t*>(session.incoming.data()),
                                    session.incoming.size());
                session.incoming.clear();
            }
        } else if (session.kind == Kind::http) {
            // Past the limit the request is refused whatever follows.
            if (session.incoming.size() <= http_request_limit)
                session.incoming.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(received));
        } else {
            session.reader.feed(buffer, static_cast<std::size_t>(received));
        }
    }
    const int socket = session.socket;
    if (session.kind == Kind::http) {
        serve_http(session, ended);
    } else if (session.kind != Kind::unknown) {
        while (Session* current = by_socket(socket)) {
            std::optional<std::string> line = current->reader.next();
            if (!line) break;
            const std::optional<Message> message = mp::decode_message(*line);
            if (!message || current->closing) continue;
            if (current->kind == Kind::lobby) {
                handle_lobby(*current, *message);
            } else {
                handle_accounts(*current, *message);
            }
        }
    }
    // Nothing more comes: the session closes once its answers are sent.
    if (Session* current = by_socket(socket); ended && current != nullptr) current->closing = true;
}

void MatchmakingService::State::close_session(Session& session) {
    if (session.kind == Kind::lobby) {
        for (std::int32_t kind = 0; kind < 3; ++kind) leave(session, kind, "disconnected");
        game_gone(session);
    }
    const int socket = session.socket;
    if (session.kind == Kind::http) {
        // Unread request bytes would make the close a reset, which may lose
        // the answer on its way: read them away and end the sending side.
        std::uint8_t buffer[4096];
        for (int i = 0; i < 64 && ::recv(socket, buffer, sizeof buffer, 0) > 0; ++i) {}
        ::shutdown(socket, SHUT_WR);
    }
    ::close(socket);
    sessions_.erase(socket);
}

MatchmakingService::State::Session* MatchmakingService::State::by_socket(int socket) {
    const auto found = sessions_.find(socket);
    return found != sessions_.end() && !found->second.closing ? &found->second : nullptr;
}

MatchmakingService::State::Session* MatchmakingService::State::by_nick(std::string_view nick) {
    for (auto& [socket, session] : sessions_) {
        if (session.connected && !session.closing && session.nick == nick) return &session;
    }
    return nullptr;
}

MatchmakingService::State::Room* MatchmakingService::State::room(std::uint32_t id) {
    const auto found = rooms_.find(id);
    return found != rooms_.end() ? &found->second : nullptr;
}

// Login.

std::vector<std::string> MatchmakingService::State::free_nicks(const std::string& nick, std::size_t count) const {
    std::vector<std::string> free;
    for (int n = 1; free.size() < count && n < 1000; ++n) {
        const std::string candidate = nick.substr(0, 17) + std::to_string(n);
        const bool taken = std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& entry) {
            return entry.second.connected && entry.second.nick == candidate;
        });
        const bool unique = std::any_of(accounts_.begin(), accounts_.end(), [&](const Account& account) {
            return std::any_of(account.profiles.begin(), account.profiles.end(),
                               [&](const Profile& profile) { return profile.unique_nick == candidate; });
        });
        if (!taken && !unique) free.push_back(candidate);
    }
    return free;
}

void MatchmakingService::State::connect_nick(Session& session, const std::string& nick) {
    if (nick.size() > 20) return send(session, {"nick_error", "6", nick});
    if (!valid_nick(nick)) return send(session, {"nick_error", "2", nick});
    if (by_nick(nick) != nullptr) {
        Message error{"nick_error", "1", nick};
        for (std::string& free : free_nicks(nick, 3)) error.push_back(std::move(free));
        return send(session, error);
    }
    logged_in(session, nick, 0);
}

void MatchmakingService::State::logged_in(Session& session, const std::string& nick, std::int32_t profile) {
    session.connecting = false;
    session.connected = true;
    session.nick = nick;
    session.profile = profile;
    session.token = random_hex(16);
    send(session, {"connected", nick, ip_text(session.peer), session.token});
    session.echo_sent = now();
    send(session, {"echo", "1"});
}

void MatchmakingService::State::handle_lobby(Session& session, const Message& m) {
    const std::string& verb = m[0];
    const auto switches = [](const std::string& text) {
        std::array<bool, 3> on{};
        for (std::size_t i = 0; i < 3 && i < text.size(); ++i) on[i] = text[i] == '1';
        return on;
    };
    if (!session.connected) {
        if (verb == "connect" && m.size() == 6 && !session.connecting) {
            if (m[3] != title_game) return send(session, {"connect_failed", "0"});
            session.connecting = true;
            session.pings = switches(m[4]);
            session.cross_pings = switches(m[5]);
            return connect_nick(session, m[1]);
        }
        if (verb == "retry" && m.size() == 2 && session.connecting) return connect_nick(session, m[1]);
        if (verb == "login" && m.size() == 9 && !session.connecting) {
            if (m[6] != title_game) return send(session, {"connect_failed", "0"});
            session.pings = switches(m[7]);
            session.cross_pings = switches(m[8]);
            for (const Account& account : accounts_) {
                for (const Profile& profile : account.profiles) {
                    if (profile.unique_nick != m[4] || profile.unique_nick.empty()) continue;
                    if (!account.password.matches(m[5])) return send(session, {"connect_failed", "2"});
                    if (by_nick(profile.unique_nick) != nullptr) return send(session, {"connect_failed", "1"});
                    return logged_in(session, profile.unique_nick, profile.id);
                }
            }
            return send(session, {"connect_failed", "2"});
        }
        return;
    }
    if (verb == "echo" && m.size() == 2) {
        session.rtt = static_cast<std::int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now() - session.echo_sent).count());
    } else if (verb == "disconnect") {
        session.closing = true;
        session.outgoing.clear();
    } else if (verb == "change_nick" && m.size() == 2) {
        const std::string old = session.nick;
        if (!valid_nick(m[1]) || by_nick(m[1]) != nullptr || session.profile != 0)
            return send(session, {"nick_changed", "0", old, m[1]});
        session.nick = m[1];
        send(session, {"nick_changed", "1", old, m[1]});
        for (std::int32_t kind = 0; kind < 3; ++kind) {
            if (Room* const current = room(session.rooms[static_cast<std::size_t>(kind)]))
                to_room(*current, {"player_changed_nick", std::to_string(kind), old, m[1]}, session.socket);
        }
    } else if (verb == "join" && m.size() == 4) {
        const std::optional<std::int32_t> kind = mp::to_int(m[1]);
        if (!kind || *kind < 0 || *kind > 2) return;
        const auto refuse = [&](const char* result) { send(session, {"joined", m[1], "0", result, ""}); };
        if (session.rooms[static_cast<std::size_t>(*kind)] != 0) return refuse("5");
        Room* target = nullptr;
        if (*kind == 0) {
            target = room(3);
        } else {
            const std::optional<std::uint32_t> id = mp::to_uint(m[2]);
            target = id ? room(*id) : nullptr;
            if (target != nullptr && target->kind != *kind) target = nullptr;
            if (*kind == 2 && target == nullptr) {
                // A listed game's id names its host's staging room.
                for (auto& [socket, host] : sessions_) {
                    if (id && host.game == *id && host.rooms[2] != 0) target = room(host.rooms[2]);
                }
            }
        }
        if (target == nullptr) return refuse("9");
        if (target->password && !target->password->matches(m[3])) return refuse("4");
        if (target->max_players > 0 && static_cast<std::int32_t>(target->members.size()) >= target->max_players)
            return refuse("1");
        join(session, *kind, *target);
    } else if (verb == "create_staging" && m.size() == 5) {
        const std::optional<std::int32_t> max_players = mp::to_int(m[2]);
        if (!max_players || session.rooms[2] != 0) return send(session, {"joined", "2", "0", "5", ""});
        const std::uint32_t id = next_room_++;
        Room& created = rooms_[id];
        created = {id, 2, m[1], {}, *max_players, std::nullopt, session.socket};
        if (!m[3].empty()) created.password = SecretHash::of(m[3]);
        if (session.game == 0) session.game = id;
        join(session, 2, created);
    } else if (verb == "leave" && m.size() == 3) {
        const std::optional<std::int32_t> kind = mp::to_int(m[1]);
        if (kind && *kind >= 0 && *kind <= 2) leave(session, *kind, m[2]);
    } else if (verb == "set_room_name" && m.size() == 3) {
        const std::optional<std::int32_t> kind = mp::to_int(m[1]);
        Room* const current = kind && *kind == 2 ? room(session.rooms[2]) : nullptr;
        // Only the host names the staging room.
        if (current == nullptr || current->host != session.socket) return;
        current->name = m[2];
        to_room(*current, {"room_name_changed", "2", m[2]});
        game_changed(session);
    } else if (verb == "groups" && m.size() == 1) {
        for (const auto& [id, group] : rooms_) {
            if (group.kind != 1) continue;
            const std::size_t games = std::count_if(sessions_.begin(), sessions_.end(), [&](const auto& entry) {
                return game_visible(entry.second);
            });
            send(session, {"group", std::to_string(id), group.name, std::to_string(group.members.size()), "0",
                           std::to_string(games), std::to_string(group.members.size())});
        }
        send(session, {"group", "0"});
    } else if (verb == "message" && m.size() == 4) {
        const std::optional<std::int32_t> kind = mp::to_int(m[1]);
        Room* const current = kind && *kind >= 0 && *kind <= 2 ? room(session.rooms[static_cast<std::size_t>(*kind)]) : nullptr;
        if (current != nullptr) to_room(*current, {"room_message", m[1], session.nick, m[2], m[3]});
    } else if (verb == "private" && m.size() == 4) {
        if (Session* const target = by_nick(m[1])) send(*target, {"player_message", session.nick, m[2], m[3]});
    } else if (verb == "kick" && m.size() == 4) {
        const std::optional<std::int32_t> kind = mp::to_int(m[1]);
        Room* const current = kind && *kind >= 0 && *kind <= 2 ? room(session.rooms[static_cast<std::size_t>(*kind)]) : nullptr;
        Session* const target = by_nick(m[2]);
        // Only the room's host may kick, and only someone in the room.
        if (current == nullptr || target == nullptr || current->host != session.socket || target == &session ||
            target->rooms[static_cast<std::size_t>(*kind)] != current->id)
            return;
        std::erase(current->members, target->socket);
        target->rooms[static_cast<std::size_t>(*kind)] = 0;
        send(*target, {"kicked", m[1], session.nick, m[3]});
        to_room(*current, {"player_left", m[1], target->nick, m[3]});
    } else if (verb == "ready" && m.size() == 2) {
        Room* const staging = room(session.rooms[2]);
        if (staging == nullptr) return;
        session.flags = m[1] == "1" ? session.flags | ready_flag : session.flags & ~ready_flag;
        to_room(*staging, {"ready_changed", session.nick, m[1] == "1" ? "1" : "0"});
        to_room(*staging, {"player_flags", "2", session.nick, std::to_string(flags_in(session, *staging))});
    } else if (verb == "start_game" && m.size() == 3) {
        Room* const staging = room(session.rooms[2]);
        if (staging == nullptr || staging->host != session.socket || !session.game_address) return;
        const std::string public_address = session.game_address->text();
        for (const int member : staging->members) {
            if (Session* const player = by_socket(member)) {
                player->flags |= playing_flag;
                send(*player, {"game_started", std::to_string(session.game), public_address,
                               session.private_address.text(), m[1]});
            }
        }
        for (const int member : staging->members) {
            if (Session* const player = by_socket(member))
                to_room(*staging, {"player_flags", "2", player->nick, std::to_string(flags_in(*player, *staging))});
        }
    } else if (verb == "playing" && m.size() == 2) {
        session.flags = m[1] == "1" ? session.flags | playing_flag : session.flags & ~playing_flag;
        for (std::int32_t kind = 0; kind < 3; ++kind) {
            if (Room* const current = room(session.rooms[static_cast<std::size_t>(kind)]))
                to_room(*current, {"player_flags", std::to_string(kind), session.nick,
                                   std::to_string(flags_in(session, *current))});
        }
    } else if (verb == "list_games" && m.size() >= 2) {
        session.listing = true;
        session.filter = m[1];
        session.listing_keys.assign(m.begin() + 2, m.end());
        session.shown.clear();
        std::vector<const Session*> games;
        for (const auto& [socket, host] : sessions_) {
            if (game_visible(host) && filter_accepts(session, host)) games.push_back(&host);
        }
        for (std::size_t i = 0; i < games.size(); ++i) {
            session.shown.insert(games[i]->game);
            send(session, game_message(0, static_cast<std::int32_t>((i + 1) * 100 / games.size()), *games[i], session));
        }
    } else if (verb == "stop_listing" && m.size() == 1) {
        session.listing = false;
    } else if (verb == "natneg_cookie" && m.size() == 3) {
        const std::optional<NetworkAddress> host = mp::parse_address(m[1]);
        if (!host || !mp::to_uint(m[2])) return;
        for (auto& [socket, other] : sessions_) {
            if (other.game_address && *other.game_address == *host && !other.closing)
                send(other, {"natneg_request", m[2]});
        }
    }
}

std::uint32_t MatchmakingService::State::flags_in(const Session& session, const Room& room) const {
    std::uint32_t flags = session.flags;
    if (room.kind != 2) flags &= ~(ready_flag);
    if (room.kind == 2) flags |= staging_flag;
    if (room.host == session.socket) flags |= host_flag;
    return flags;
}

void MatchmakingService::State::to_room(const Room& room, const Message& message, int except) {
    for (const int member : room.members) {
        if (member == except) continue;
        if (Session* const session = by_socket(member)) send(*session, message);
    }
}

void MatchmakingService::State::join(Session& session, std::int32_t kind, Room& room) {
    const std::string index = std::to_string(kind);
    room.members.push_back(session.socket);
    session.rooms[static_cast<std::size_t>(kind)] = room.id;
    for (const int member : room.members) {
        if (const Session* const player = by_socket(member))
            send(session, {"member", index, player->nick, std::to_string(flags_in(*player, room))});
    }
    send(session, {"joined", index, "1", "0", room.name});
    to_room(room, {"player_joined", index, session.nick, std::to_string(flags_in(session, room))}, session.socket);
    pings_for(session, room);
    if (kind == 2 && room.host == session.socket) game_changed(session);
}

// Pings between the newcomer and each member, each way; in rooms with cross
// pings every member also hears the pings between the others.
void MatchmakingService::State::pings_for(Session& session, const Room& room) {
    const auto index = static_cast<std::size_t>(room.kind);
    for (const int member : room.members) {
        Session* const other = by_socket(member);
        if (other == nullptr || other == &session) continue;
        const std::string ping = std::to_string(session.rtt + other->rtt);
        if (session.pings[index]) send(session, {"ping", other->nick, ping});
        if (other->pings[index]) send(*other, {"ping", session.nick, ping});
        for (const int watcher : room.members) {
            Session* const third = by_socket(watcher);
            if (third != nullptr && third != &session && third != other && third->cross_pings[index])
                send(*third, {"cross_ping", session.nick, other->nick, ping});
        }
    }
}

void MatchmakingService::State::leave(Session& session, std::int32_t kind, const std::string& reason) {
    Room* const current = room(session.rooms[static_cast<std::size_t>(kind)]);
    if (current == nullptr) return;
    session.rooms[static_cast<std::size_t>(kind)] = 0;
    std::erase(current->members, session.socket);
    to_room(*current, {"player_left", std::to_string(kind), session.nick, reason});
    if (kind == 2) session.flags &= ~ready_flag;
    if (kind != 2 || current->host != session.socket) return;
    // The host's going ends the staging room.
    for (const int member : current->members) {
        if (Session* const player = by_socket(member)) {
            player->rooms[2] = 0;
            player->flags &= ~ready_flag;
            send(*player, {"kicked", "2", session.nick, reason});
        }
    }
    rooms_.erase(current->id);
    game_changed(session);
}

// Accounts.

void MatchmakingService::State::handle_accounts(Session& session, const Message& m) {
    if (m[0] == "set_info" && m.size() == 4) {
        for (auto& [socket, lobby] : sessions_) {
            if (lobby.token != m[1] || lobby.token.empty() || lobby.profile == 0) continue;
            for (Account& account : accounts_) {
                for (Profile& profile : account.profiles) {
                    if (profile.id == lobby.profile && m[2] == "1801") profile.country = m[3];
                }
            }
            return;
        }
        return send(session, {"notice", "0", "Account information needs a login with a unique nick", "0", "0"});
    }
    if (m[0] != "req" || m.size() < 3) return;
    const std::string& id = m[1];
    const std::string& verb = m[2];
    const auto answer = [&](Message fields) {
        fields.insert(fields.begin(), {"ans", id});
        send(session, fields);
    };
    const auto find_account = [&](const std::string& email) -> Account* {
        for (Account& account : accounts_) {
            if (account.email == email) return &account;
        }
        return nullptr;
    };
    if (verb == "is_valid_email" && m.size() == 4) {
        answer({"0", find_account(m[3]) != nullptr ? "1" : "0"});
    } else if (verb == "user_nicks" && m.size() == 5) {
        Account* const account = find_account(m[3]);
        Message fields{"0", "0"};
        if (account != nullptr && account->password.matches(m[4])) {
            fields[1] = std::to_string(account->profiles.size());
            for (const Profile& profile : account->profiles) {
                fields.insert(fields.end(), {std::to_string(profile.id), profile.nick,
                                             profile.unique_nick.empty() ? "0" : "1", profile.unique_nick});
            }
        }
        answer(fields);
    } else if (verb == "profile_search" && m.size() == 4) {
        Message found;
        for (const Account& account : accounts_) {
            for (const Profile& profile : account.profiles) {
                if (!m[3].empty() && profile.unique_nick == m[3])
                    found.insert(found.end(), {std::to_string(profile.id), profile.nick, "1", profile.unique_nick,
                                               account.email});
            }
        }
        Message fields{"0", std::to_string(found.size() / 5)};
        fields.insert(fields.end(), found.begin(), found.end());
        answer(fields);
    } else if (verb == "new_user" && m.size() == 9) {
        const std::string& nick = m[3];
        const std::string& unique = m[4];
        const std::string& email = m[5];
        const std::string& password = m[6];
        if (!valid_nick(nick)) return answer({"513"});
        if (password.empty()) return answer({"514"});
        if (!valid_nick(unique)) return answer({"515"});
        for (const Account& account : accounts_) {
            for (const Profile& profile : account.profiles) {
                if (profile.unique_nick == unique) return answer({"516"});
            }
        }
        Account* account = find_account(email);
        if (account != nullptr && !account->password.matches(password)) return answer({"514"});
        if (account == nullptr) account = &accounts_.emplace_back(Account{email, SecretHash::of(password), {}});
        const auto profile = std::find_if(account->profiles.begin(), account->profiles.end(),
                                          [&](const Profile& p) { return p.nick == nick; });
        if (profile != account->profiles.end()) {
            profile->unique_nick = unique;
        } else {
            account->profiles.push_back({next_profile_++, nick, unique, ""});
        }
        answer({"0"});
    } else if (verb == "suggest" && m.size() == 5) {
        Message fields{"0", "0"};
        if (valid_nick(m[3])) {
            const std::vector<std::string> free = free_nicks(m[3], 3);
            fields[1] = std::to_string(free.size());
            fields.insert(fields.end(), free.begin(), free.end());
        }
        answer(fields);
    } else {
        answer({"1"});
    }
}

// Hosted games.

bool MatchmakingService::State::game_visible(const Session& host) const {
    return !host.closing && host.connected && host.game_address && (host.rooms[2] != 0 || host.reporting);
}

std::string MatchmakingService::State::game_name(const Session& host) const {
    const auto found = rooms_.find(host.rooms[2]);
    if (found != rooms_.end() && found->second.host == host.socket) return found->second.name;
    const auto name = host.keys.find("hostname");
    return name != host.keys.end() ? name->second : host.nick;
}

Message MatchmakingService::State::game_message(std::int32_t kind, std::int32_t progress,
                                                                          const Session& host,
                                                                          const Session& viewer) const {
    Message message{"game",
                    std::to_string(kind),
                    std::to_string(progress),
                    std::to_string(host.game),
                    game_name(host),
                    host.rooms[2] != 0 ? "1" : "0",
                    host.game_address->text(),
                    host.private_address.text(),
                    options_.behind_nat ? "0" : "1"};
    for (const std::string& key : viewer.listing_keys) {
        if (const auto value = host.keys.find(key); value != host.keys.end())
            message.insert(message.end(), {key, value->second});
    }
    return message;
}

// Clauses "key=value" joined by " and " must all hold.
bool MatchmakingService::State::filter_accepts(const Session& viewer, const Session& host) const {
    std::string_view filter = viewer.filter;
    while (!filter.empty()) {
        const std::size_t and_at = filter.find(" and ");
        const std::string_view clause = filter.substr(0, and_at);
        const std::size_t equals = clause.find('=');
        if (equals != std::string_view::npos) {
            const auto value = host.keys.find(std::string(clause.substr(0, equals)));
            if (value == host.keys.end() || value->second != clause.substr(equals + 1)) return false;
        }
        filter = and_at == std::string_view::npos ? std::string_view() : filter.substr(and_at + 5);
    }
    return true;
}

// Each listing hears of the game as it comes into, changes within or
// leaves what its filter accepts.
void MatchmakingService::State::game_changed(Session& host) {
    if (!game_visible(host)) return game_gone(host);
    for (auto& [socket, viewer] : sessions_) {
        if (!viewer.listing || viewer.closing) continue;
        const bool shown = viewer.shown.contains(host.game);
        if (filter_accepts(viewer, host)) {
            viewer.shown.insert(host.game);
            send(viewer, game_message(shown ? 1 : 0, 100, host, viewer));
        } else if (shown) {
            viewer.shown.erase(host.game);
            send(viewer, {"game", "2", "100", std::to_string(host.game)});
        }
    }
}

void MatchmakingService::State::game_gone(Session& host) {
    for (auto& [socket, viewer] : sessions_) {
        if (viewer.listing && !viewer.closing && viewer.shown.erase(host.game) > 0)
            send(viewer, {"game", "2", "100", std::to_string(host.game)});
    }
}

// UDP.

void MatchmakingService::State::send_udp(const NetworkAddress& to, const std::array<std::uint8_t, 2>* marker,
                                         const Message& message) {
    const std::vector<std::uint8_t> bytes = mp::encode_datagram(marker, message);
    const sockaddr_in address = to_system(to);
    ::sendto(udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void MatchmakingService::State::read_datagrams() {
    std::uint8_t buffer[4096];
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const ssize_t received =
            ::recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &size);
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            continue;
        }
        handle_datagram(buffer, static_cast<std::size_t>(received), from_system(peer));
    }
}

void MatchmakingService::State::handle_datagram(const std::uint8_t* bytes, std::size_t length,
                                                const NetworkAddress& from) {
    if (std::optional<Message> m = mp::decode_datagram(bytes, length, &mp::natneg_marker)) {
        // "init", cookie, side (0 or 1); the size first, so an empty message is never read.
        if (m->size() != 3 || (*m)[0] != "init") return;
        const std::optional<std::uint32_t> read_cookie = mp::to_uint((*m)[1]);
        const std::int32_t index = mp::to_int((*m)[2]).value_or(-1);
        if (!read_cookie || (index != 0 && index != 1)) return;
        const std::uint32_t cookie = read_cookie.value_or(0);
        auto& sides = negotiations_[cookie];
        sides[static_cast<std::size_t>(index)] = from;
        send_udp(from, &mp::natneg_marker, {"init_ack", (*m)[1], (*m)[2]});
        if (sides[0] && sides[1]) {
            // Each side learns where the other is.
            send_udp(*sides[0], &mp::natneg_marker, {"connect", (*m)[1], "0", sides[1]->text()});
            send_udp(*sides[1], &mp::natneg_marker, {"connect", (*m)[1], "1", sides[0]->text()});
            negotiations_.erase(cookie);
        }
        return;
    }
    const std::optional<Message> m = mp::decode_datagram(bytes, length, nullptr);
    if (!m) return;
    const std::string& verb = (*m)[0];
    if (verb == "available" && m->size() == 2) {
        send_udp(from, nullptr, {"availability", (*m)[1] == title_game ? "1" : "2"});
    } else if (verb == "heartbeat" && m->size() == 4) {
        Session* host = nullptr;
        for (auto& [socket, session] : sessions_) {
            if (!session.token.empty() && session.token == (*m)[1] && !session.closing) host = &session;
        }
        // Only a session's own token reports a game for it.
        if (host == nullptr) return send_udp(from, &mp::query_marker, {"error", "5", "unknown session"});
        const std::optional<NetworkAddress> private_address = mp::parse_address((*m)[2]);
        host->game_address = from;
        host->private_address = private_address.value_or(NetworkAddress::null());
        // A staging room's heartbeats alone list no game once the room is gone.
        host->reporting = (*m)[3] == "1";
        if (host->game == 0) host->game = next_room_++;
        send_udp(from, &mp::query_marker, {"address", from.text()});
        send_udp(from, &mp::query_marker, {"query", std::to_string(++host->query)});
        game_changed(*host);
    } else if (verb == "keys" && m->size() >= 3) {
        for (auto& [socket, host] : sessions_) {
            if (!host.game_address || *host.game_address != from || host.closing) continue;
            const std::optional<std::int32_t> count = mp::to_int((*m)[2]);
            if (!count || *count < 0 || m->size() < 3 + 2 * static_cast<std::size_t>(*count)) return;
            std::map<std::string, std::string> keys;
            for (std::size_t i = 0; i < static_cast<std::size_t>(*count); ++i) keys[(*m)[3 + 2 * i]] = (*m)[4 + 2 * i];
            if (keys != host.keys) {
                host.keys = std::move(keys);
                game_changed(host);
            }
            return;
        }
    }
}

// HTTP: the reminder's pages.

void MatchmakingService::State::serve_http(Session& session, bool ended) {
    // Lines end at a line feed, with or without a carriage return before it.
    const std::string& text = session.incoming;
    const auto line_at = [&](std::size_t from, std::size_t feed) {
        std::string_view line(text.data() + from, feed - from);
        if (line.ends_with('\r')) line.remove_suffix(1);
        return line;
    };
    const std::size_t first_feed = text.find('\n');
    if (first_feed == std::string::npos ? text.size() > http_request_limit : first_feed > http_request_limit) {
        answer_http(session, "414 URI Too Long", "request line too long\n");
        return;
    }
    // A request that ends before its header block does gets no more.
    const auto cut_short = [&] {
        answer_http(session, "400 Bad Request", "request ended before its empty line\n");
    };
    if (first_feed == std::string::npos) {
        if (ended) cut_short();
        return;
    }
    // The header block ends at the first empty line.
    std::size_t from = first_feed + 1;
    for (;;) {
        const std::size_t feed = text.find('\n', from);
        if (feed == std::string::npos) {
            if (text.size() > http_request_limit) {
                answer_http(session, "431 Request Header Fields Too Large", "header fields too large\n");
            } else if (ended) {
                cut_short();
            }
            return;
        }
        const bool blank = line_at(from, feed).empty();
        from = feed + 1;
        if (blank) break;
    }
    if (from > http_request_limit + 1) {
        answer_http(session, "431 Request Header Fields Too Large", "header fields too large\n");
        return;
    }
    // METHOD SP target SP HTTP/1.x
    const std::string_view request = line_at(0, first_feed);
    const std::size_t space = request.find(' ');
    const std::size_t second = request.find(' ', space + 1);
    const std::string_view method = request.substr(0, space);
    const std::string_view target =
        second == std::string_view::npos ? std::string_view() : request.substr(space + 1, second - space - 1);
    const std::string_view version = second == std::string_view::npos ? std::string_view() : request.substr(second + 1);
    if (!(target.starts_with('/') || (target == "*" && method == "OPTIONS")) || !version.starts_with("HTTP/1.") ||
        version.size() != 8) {
        answer_http(session, "400 Bad Request", "bad request line\n");
        return;
    }
    static constexpr std::string_view known[] = {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "CONNECT", "TRACE"};
    if (method != "GET" && method != "HEAD") {
        if (std::find(std::begin(known), std::end(known), method) != std::end(known)) {
            answer_http(session, "405 Method Not Allowed", "only GET and HEAD\n", "Allow: GET, HEAD\r\n");
        } else {
            answer_http(session, "501 Not Implemented", "unknown method\n", "Allow: GET, HEAD\r\n");
        }
        return;
    }
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    if (method == "HEAD") {
        // The pages act (a key made, a reminder recorded): HEAD says only
        // whether the page is there.
        answer_http(session, is_password_page(path) ? "200 OK" : "404 Not Found", {}, {}, false);
        return;
    }
    const std::string body = password_page(path, query);
    answer_http(session, body.empty() ? "404 Not Found" : "200 OK", body);
}

void MatchmakingService::State::answer_http(Session& session, std::string_view status, std::string_view body,
                                            std::string_view extra_headers, bool with_body) {
    session.outgoing = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/plain\r\n" +
                       std::string(extra_headers);
    if (with_body) session.outgoing += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    session.outgoing += "Connection: close\r\n\r\n";
    if (with_body) session.outgoing += body;
    send(session, {});
    session.closing = true;
}

std::string MatchmakingService::State::password_page(std::string_view path, std::string_view query) {
    const std::map<std::string, std::string> fields = query_fields(query);
    const auto field = [&](const char* name) {
        const auto found = fields.find(name);
        return found != fields.end() ? found->second : std::string();
    };
    if (path == "/password/Enc.aspx") {
        const std::int32_t encryption = field("cry") == "0" ? 0 : 1;
        const std::int32_t encoding = field("cod") == "0" ? 0 : 1;
        forget_reminder_keys(1);
        const std::uint64_t version = next_reminder_version_++;
        const std::string key = random_hex(8);
        reminder_keys_[version] = {encryption, encoding, key, now()};
        return "OK " + std::to_string(version) + " " + std::to_string(encryption) + " " +
               std::to_string(encoding) + (encryption != 0 ? " " + key : "");
    }
    if (!is_password_page(path)) return {};
    const std::string email_template = field("template");
    std::string email = field("email");
    forget_reminder_keys(0);
    const std::string version_text = field("cv");
    std::uint64_t version = 0;
    const auto [version_end, version_error] =
        std::from_chars(version_text.data(), version_text.data() + version_text.size(), version);
    const auto key = version_error == std::errc() && version_end == version_text.data() + version_text.size()
                         ? reminder_keys_.find(version)
                         : reminder_keys_.end();
    if (email_template.empty() || email.empty() || key == reminder_keys_.end()) return "error bad_request";
    if (key->second.encoding == 1) {
        const std::optional<std::vector<std::uint8_t>> bytes = mp::base64_decode(email, url_safe_alphabet);
        if (!bytes) return "error bad_request";
        email.assign(bytes->begin(), bytes->end());
    }
    if (key->second.encryption == 1) {
        if (email.size() % 4 != 0 || email.size() < 8) return "error bad_request";
        std::vector<std::uint32_t> words(email.size() / 4);
        std::memcpy(words.data(), email.data(), email.size());
        std::array<std::uint32_t, 4> key_words{};
        std::memcpy(key_words.data(), key->second.key.data(), std::min<std::size_t>(16, key->second.key.size()));
        mp::xxtea_decipher(words, key_words);
        email.assign(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        email.erase(email.find_last_not_of('\0') + 1);
    }
    // "sent" whether or not an account has the address: the page tells
    // nobody which addresses are registered.
    const bool known = std::any_of(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.email == email; });
    if (known) {
        const std::lock_guard lock(mails_lock_);
        mails.push_back({email_template, email});
        if (options_.verbose) std::printf("[MatchmakingService] A reminder (%s) waits for %s\n", email_template.c_str(), email.c_str());
    }
    return "sent";
}

void MatchmakingService::State::forget_reminder_keys(std::size_t room_for) {
    const auto kept = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(options_.reminder_key_seconds, 0.0, 86400.0 * 365)));
    const Clock::time_point now = this->now();
    while (!reminder_keys_.empty() && now - reminder_keys_.begin()->second.made >= kept)
        reminder_keys_.erase(reminder_keys_.begin());
    const std::size_t most = std::max<std::size_t>(options_.max_reminder_keys, 1);
    while (!reminder_keys_.empty() && reminder_keys_.size() + room_for > most)
        reminder_keys_.erase(reminder_keys_.begin());
}

MatchmakingService::MatchmakingService(Options options)
    : state_(std::make_unique<State>(std::move(options), mails_lock_)) {}

MatchmakingService::~MatchmakingService() = default;

void MatchmakingService::start() { state_->start(); }
std::uint16_t MatchmakingService::port() const { return state_->port(); }
void MatchmakingService::step(int milliseconds) { state_->step(milliseconds); }

void MatchmakingService::run(const std::atomic<bool>& stop) {
    while (!stop.load(std::memory_order_acquire)) step(20);
}

std::vector<MatchmakingService::Mail> MatchmakingService::mails() const {
    const std::lock_guard lock(mails_lock_);
    return state_->mails;
}

RunningService::RunningService(MatchmakingService::Options options) : service_(std::move(options)) {
    service_.start();
    thread_ = std::thread([this] { service_.run(stop_); });
}

RunningService::~RunningService() {
    stop_.store(true, std::memory_order_release);
    thread_.join();
}

std::string RunningService::address() const { return "127.0.0.1:" + std::to_string(service_.port()); }

}  // namespace kvr::tools
