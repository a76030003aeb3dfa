#include "platform/matchmaking/stand_in_kit.h"

#include <curl/curl.h>

#include <algorithm>
#include <utility>

#include "network/system_socket.h"
#include "platform/matchmaking/stand_in_lobby.h"
#include "utility/system/system_usage_tracking.h"

namespace kvr::platform {

namespace mp = matchmaking_protocol;

namespace {

constexpr auto availability_resend = std::chrono::seconds(1);
constexpr auto availability_time_limit = std::chrono::seconds(5);
constexpr auto nat_resend = std::chrono::milliseconds(500);
constexpr auto nat_init_time_limit = std::chrono::seconds(5);
constexpr auto nat_partner_time_limit = std::chrono::seconds(10);
constexpr long http_time_limit_seconds = 10;
constexpr std::size_t http_body_limit = 64 * 1024;

// libcurl's failures as the kit's HTTP results.
std::int32_t http_result(CURLcode code, long status) {
    switch (code) {
        case CURLE_OK: break;
        case CURLE_OUT_OF_MEMORY: return 1;
        case CURLE_WRITE_ERROR: return 16;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return 3;
        case CURLE_COULDNT_RESOLVE_HOST: return 4;
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT: return 6;
        case CURLE_PARTIAL_FILE: return 15;
        case CURLE_READ_ERROR:
        case CURLE_RECV_ERROR: return 14;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING: return 7;
        default: return 13;
    }
    if (status == 401) return 9;
    if (status == 403) return 10;
    if (status == 404) return 11;
    if (status >= 500) return 12;
    if (status >= 400) return 8;
    return 0;
}

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    // A body past the limit ends the transfer (CURLE_WRITE_ERROR).
    if (body->size() + bytes > http_body_limit) return 0;
    body->append(data, bytes);
    return bytes;
}

}  // namespace

StandInKit::StandInKit() : service_(mp::service_address()), service_from_environment_(true) {}

StandInKit::StandInKit(NetworkAddress service) : service_(service) {}

StandInKit::~StandInKit() {
    if (availability_socket_ != invalid_socket) udp_close(availability_socket_);
}

// Availability.

void StandInKit::start_availability_check(const std::string& game_name) {
    if (service_from_environment_) service_ = mp::service_address();
    availability_game_ = game_name;
    availability_ = Availability::waiting;
    availability_started_ = Clock::now();
    if (availability_socket_ == invalid_socket) availability_socket_ = udp_open();
    availability_sent_ = Clock::now();
    const std::vector<std::uint8_t> ask = mp::encode_datagram(nullptr, {"available", game_name});
    if (availability_socket_ == invalid_socket ||
        udp_send_to(availability_socket_, service_, ask.data(), ask.size()).status == SocketStatus::failed)
        availability_ = Availability::temporarily_unavailable;
}

Availability StandInKit::poll_availability() {
    if (availability_ != Availability::waiting || availability_socket_ == invalid_socket) return availability_;
    std::uint8_t buffer[512];
    for (;;) {
        NetworkAddress from;
        const SocketTransfer transfer = udp_receive_from(availability_socket_, buffer, sizeof buffer, from);
        if (transfer.status == SocketStatus::would_block) break;
        if (transfer.status == SocketStatus::connection_reset) {
            availability_ = Availability::temporarily_unavailable;
            break;
        }
        if (transfer.status != SocketStatus::done || from != service_) continue;
        const std::optional<mp::Message> m =
            mp::decode_datagram(buffer, static_cast<std::size_t>(transfer.bytes), nullptr);
        const std::optional<std::int32_t> answer =
            m && m->size() == 2 && (*m)[0] == "availability" ? mp::to_int((*m)[1]) : std::nullopt;
        if (!answer || *answer < 1 || *answer > 3) {
            ++dropped_;
            continue;
        }
        availability_ = static_cast<Availability>(*answer);
        break;
    }
    const Clock::time_point now = Clock::now();
    if (availability_ == Availability::waiting) {
        if (now - availability_started_ >= availability_time_limit) {
            availability_ = Availability::temporarily_unavailable;
        } else if (now - availability_sent_ >= availability_resend) {
            availability_sent_ = now;
            const std::vector<std::uint8_t> ask = mp::encode_datagram(nullptr, {"available", availability_game_});
            udp_send_to(availability_socket_, service_, ask.data(), ask.size());
        }
    }
    if (availability_ != Availability::waiting) {
        udp_close(availability_socket_);
        availability_socket_ = invalid_socket;
    }
    return availability_;
}

std::unique_ptr<KitLobby> StandInKit::create_lobby(LobbyCallbacks& callbacks) {
    return std::make_unique<StandInLobby>(*this, callbacks);
}

std::unique_ptr<KitAccounts> StandInKit::create_accounts(std::int32_t product, std::int32_t namespace_id) {
    return std::make_unique<StandInAccounts>(*this, product, namespace_id);
}

void StandInKit::register_key(std::int32_t id, const std::string& name) { custom_keys_[id] = &name; }

std::string StandInKit::key_name(std::int32_t id) const {
    if (const auto found = custom_keys_.find(id); found != custom_keys_.end()) return *found->second;
    return std::string(mp::standard_key_name(id));
}

// NAT negotiation.

void StandInKit::send_nat_init(Negotiation& negotiation) {
    negotiation.last_sent = Clock::now();
    const std::vector<std::uint8_t> init = mp::encode_datagram(
        &mp::natneg_marker,
        {"init", std::to_string(negotiation.cookie), std::to_string(negotiation.client_index)});
    udp_send_to(negotiation.socket, service_, init.data(), init.size());
}

void StandInKit::begin_nat_negotiation(SocketHandle socket, std::uint32_t cookie, std::int32_t client_index,
                                       NatCallbacks callbacks) {
    Negotiation negotiation{socket, cookie, client_index, std::move(callbacks), false, Clock::now(), Clock::now()};
    send_nat_init(negotiation);
    negotiations_.push_back(std::move(negotiation));
}

void StandInKit::finish_nat(std::size_t index, std::int32_t result, const NetworkAddress& remote) {
    // Out of the list first: the callback may begin another negotiation.
    Negotiation negotiation = std::move(negotiations_[index]);
    negotiations_.erase(negotiations_.begin() + static_cast<std::ptrdiff_t>(index));
    if (negotiation.callbacks.complete) negotiation.callbacks.complete(result, remote);
}

void StandInKit::nat_process(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) {
    if (length < 0) return;
    const std::optional<mp::Message> m = mp::decode_datagram(bytes, static_cast<std::size_t>(length), &mp::natneg_marker);
    // Only the service takes part in a negotiation.
    if (!m || from != service_ || m->size() < 3) {
        ++dropped_;
        return;
    }
    const std::optional<std::uint32_t> cookie = mp::to_uint((*m)[1]);
    const std::optional<std::int32_t> client_index = mp::to_int((*m)[2]);
    const auto found = std::find_if(negotiations_.begin(), negotiations_.end(), [&](const Negotiation& n) {
        return cookie && client_index && n.cookie == *cookie && n.client_index == *client_index;
    });
    if (found == negotiations_.end()) {
        ++dropped_;
        return;
    }
    const auto index = static_cast<std::size_t>(found - negotiations_.begin());
    if ((*m)[0] == "init_ack" && m->size() == 3) {
        if (!found->acknowledged) {
            found->acknowledged = true;
            if (found->callbacks.progress) found->callbacks.progress(1);
        }
        return;
    }
    if ((*m)[0] == "connect" && m->size() == 4) {
        const std::optional<NetworkAddress> remote = mp::parse_address((*m)[3]);
        if (!remote) {
            ++dropped_;
            return;
        }
        if (found->callbacks.progress) found->callbacks.progress(2);
        finish_nat(index, 0, *remote);
        return;
    }
    ++dropped_;
}

void StandInKit::nat_think() {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < negotiations_.size();) {
        Negotiation& negotiation = negotiations_[i];
        if (!negotiation.acknowledged && now - negotiation.started >= nat_init_time_limit) {
            finish_nat(i, 2, NetworkAddress::null());
        } else if (negotiation.acknowledged && now - negotiation.started >= nat_partner_time_limit) {
            finish_nat(i, 1, NetworkAddress::null());
        } else {
            if (!negotiation.acknowledged && now - negotiation.last_sent >= nat_resend) send_nat_init(negotiation);
            ++i;
        }
    }
}

// HTTP.

void StandInKit::http_startup() {
    if (http_users_++ == 0) curl_global_init(CURL_GLOBAL_DEFAULT);
}

void StandInKit::http_cleanup() {
    if (http_users_ > 0 && --http_users_ == 0) curl_global_cleanup();
}

void StandInKit::http_get(const std::string& url, const HttpCallback& done) {
    CURL* const curl = curl_easy_init();
    if (curl == nullptr) return done(1, {});
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, http_time_limit_seconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    const std::int32_t result = http_result(code, status);
    done(result, result == 0 ? std::string_view(body) : std::string_view());
}

std::string StandInKit::account_web_host() const {
    const std::string address = service_.text();
    return "http://" + address;
}

void StandInKit::track_usage(std::int32_t user, std::int32_t product, const std::string& version,
                             std::int32_t distribution) {
    tracking_count(("matchmaking " + std::to_string(product)).c_str(), std::to_string(user).c_str(),
                   std::to_string(distribution).c_str(), version.c_str());
}

// Utilities.

// Characters the service refuses become '_'; a refused first character gets
// a '_' before it; short nicks are filled up to three characters.
std::string StandInKit::fix_nick(const std::string& nick, std::size_t capacity) {
    std::string fixed;
    for (const char c : nick) fixed += c < '"' || c > '~' || c == '\\' ? '_' : c;
    if (!fixed.empty() && (fixed[0] == '@' || fixed[0] == '+' || fixed[0] == '#' || fixed[0] == ':' ||
                           (fixed[0] >= '0' && fixed[0] <= '9')))
        fixed.insert(fixed.begin(), '_');
    while (fixed.size() < 3) fixed += '_';
    if (capacity > 0 && fixed.size() > capacity - 1) fixed.resize(capacity - 1);
    return fixed;
}

void StandInKit::xxtea_encipher(std::vector<std::uint32_t>& words, const std::array<std::uint32_t, 4>& key) {
    mp::xxtea_encipher(words, key);
}

std::string StandInKit::base64_encode(const std::vector<std::uint8_t>& bytes, std::string_view alphabet) {
    return mp::base64_encode(bytes, alphabet);
}

// Accounts.

StandInAccounts::StandInAccounts(StandInKit& kit, std::int32_t product, std::int32_t namespace_id)
    : kit_(kit), connection_(kit.service()), product_(product), namespace_id_(namespace_id) {}

std::int32_t StandInAccounts::request(Message message, Answer answer) {
    if (!connection_.is_open() && !connection_.open()) return 3;
    const std::uint32_t id = ++next_request_;
    message.insert(message.begin(), {"req", std::to_string(id)});
    pending_[id] = std::move(answer);
    connection_.send(message);
    return 0;
}

void StandInAccounts::process() {
    if (!connection_.is_open()) return;
    const bool open = connection_.pump(reader_);
    read_lines();
    if (!open) lost();
}

void StandInAccounts::receive(const std::uint8_t* bytes, std::size_t length) {
    reader_.feed(bytes, length);
    read_lines();
}

void StandInAccounts::read_lines() {
    while (std::optional<std::string> line = reader_.next()) {
        const std::optional<Message> message = mp::decode_message(*line);
        if (message) {
            handle(*message);
        } else {
            kit_.note_dropped();
        }
    }
}

void StandInAccounts::handle(const Message& m) {
    if (m[0] == "notice" && m.size() == 5) {
        const std::optional<std::int32_t> kind = mp::to_int(m[1]);
        const std::optional<std::int32_t> profile = mp::to_int(m[3]);
        const std::optional<std::int32_t> transfer = mp::to_int(m[4]);
        if (!kind || !profile || !transfer) return kit_.note_dropped();
        if (callbacks_ != nullptr) callbacks_->accounts_notice({*kind, m[2], *profile, *transfer});
        return;
    }
    const std::optional<std::uint32_t> id = m[0] == "ans" && m.size() >= 3 ? mp::to_uint(m[1]) : std::nullopt;
    const std::optional<std::int32_t> result = m.size() >= 3 ? mp::to_int(m[2]) : std::nullopt;
    const auto found = id ? pending_.find(*id) : pending_.end();
    if (found == pending_.end() || !result) return kit_.note_dropped();
    Answer answer = std::move(found->second);
    pending_.erase(found);
    const Message rest(m.begin() + 3, m.end());
    if (!answer(*result, &rest)) kit_.note_dropped();
}

void StandInAccounts::lost() {
    connection_.close();
    reader_ = {};
    std::map<std::uint32_t, Answer> pending = std::move(pending_);
    pending_.clear();
    for (auto& entry : pending) entry.second(1, nullptr);
    if (callbacks_ != nullptr) callbacks_->accounts_notice({0, "The connection to the accounts service was lost", 0, 0});
}

namespace {

// Profiles of an answer: a count, then `fields` fields per profile (id,
// nick, whether it has a unique nick, the unique nick, the e-mail address).
std::optional<std::vector<Profile>> read_profiles(const matchmaking_protocol::Message& m, std::size_t fields) {
    const std::optional<std::int32_t> count = m.empty() ? std::nullopt : mp::to_int(m[0]);
    if (!count || *count < 0 || m.size() != 1 + static_cast<std::size_t>(*count) * fields) return std::nullopt;
    std::vector<Profile> profiles;
    for (std::size_t at = 1; at < m.size(); at += fields) {
        const std::optional<std::int32_t> id = mp::to_int(m[at]);
        const std::optional<std::int32_t> has_unique = mp::to_int(m[at + 2]);
        if (!id || !has_unique) return std::nullopt;
        profiles.push_back({*id, m[at + 1], m[at + 3], *has_unique != 0, fields > 4 ? m[at + 4] : std::string()});
    }
    return profiles;
}

}  // namespace

// Each answer reader hears the result (1 when the connection was lost) and
// answers whether the fields after it could be read.

std::int32_t StandInAccounts::is_valid_email(const std::string& email, std::function<void(std::int32_t, bool)> done) {
    return request({"is_valid_email", email}, [done = std::move(done)](std::int32_t result, const Message* m) {
        if (m == nullptr || result != 0) {
            done(m == nullptr ? 1 : result, false);
            return true;
        }
        const std::optional<std::int32_t> registered = m->size() == 1 ? mp::to_int((*m)[0]) : std::nullopt;
        done(registered ? 0 : 1, registered.value_or(0) != 0);
        return registered.has_value();
    });
}

std::int32_t StandInAccounts::user_nicks(const std::string& email, const std::string& password,
                                         std::function<void(std::int32_t, const std::vector<Profile>&)> done) {
    return request({"user_nicks", email, password}, [done = std::move(done)](std::int32_t result, const Message* m) {
        if (m == nullptr || result != 0) {
            done(m == nullptr ? 1 : result, {});
            return true;
        }
        const std::optional<std::vector<Profile>> profiles = read_profiles(*m, 4);
        done(profiles ? 0 : 1, profiles.value_or(std::vector<Profile>()));
        return profiles.has_value();
    });
}

std::int32_t StandInAccounts::profile_search(const std::string& unique_nick, bool blocking,
                                             std::function<void(std::int32_t, const std::vector<Profile>&)> done) {
    bool answered = false;
    const std::int32_t sent = request(
        {"profile_search", unique_nick},
        [&answered, blocking, done = std::move(done)](std::int32_t result, const Message* m) {
            if (blocking) answered = true;
            if (m == nullptr || result != 0) {
                done(m == nullptr ? 1 : result, {});
                return true;
            }
            const std::optional<std::vector<Profile>> profiles = read_profiles(*m, 5);
            done(profiles ? 0 : 1, profiles.value_or(std::vector<Profile>()));
            return profiles.has_value();
        });
    if (sent != 0 || !blocking) return sent;
    const std::uint32_t id = next_request_;
    const auto limit = StandInKit::Clock::now() + std::chrono::seconds(5);
    while (!answered && connection_.is_open() && StandInKit::Clock::now() < limit) {
        connection_.wait_readable(50);
        process();
    }
    // An answer after the wait has nobody to hear it (and `answered` is gone).
    pending_.erase(id);
    return 0;
}

std::int32_t StandInAccounts::new_user(const std::string& nick, const std::string& unique_nick,
                                       const std::string& email, const std::string& password,
                                       std::function<void(std::int32_t)> done) {
    return request({"new_user", nick, unique_nick, email, password, std::to_string(product_),
                    std::to_string(namespace_id_)},
                   [done = std::move(done)](std::int32_t result, const Message* m) {
                       done(m == nullptr ? 1 : result);
                       return m == nullptr || m->empty();
                   });
}

std::int32_t StandInAccounts::suggest_unique_nick(const std::string& nick,
                                                  std::function<void(const std::vector<std::string>&)> done) {
    return request({"suggest", nick, std::to_string(namespace_id_)},
                   [done = std::move(done)](std::int32_t, const Message* m) {
                       const std::optional<std::int32_t> count =
                           m != nullptr && !m->empty() ? mp::to_int((*m)[0]) : std::nullopt;
                       const bool readable = count && *count >= 0 && m->size() == 1 + static_cast<std::size_t>(*count);
                       done(readable ? std::vector<std::string>(m->begin() + 1, m->end()) : std::vector<std::string>());
                       return readable || m == nullptr;
                   });
}

void StandInAccounts::set_info(std::int32_t info, const std::string& value) {
    if (!connection_.is_open() && !connection_.open()) return;
    connection_.send({"set_info", kit_.session_token, std::to_string(info), value});
}

void StandInAccounts::release_profile(std::int32_t profile) {
    if (connection_.is_open()) connection_.send({"release_profile", std::to_string(profile)});
}

void StandInAccounts::transfer_reply(std::int32_t transfer, const std::string& message) {
    if (connection_.is_open()) connection_.send({"transfer_reply", std::to_string(transfer), message});
}

void receive_from_service(KitLobby& lobby, const std::uint8_t* bytes, std::size_t length) {
    static_cast<StandInLobby&>(lobby).receive(bytes, length);
}

void receive_from_service(KitAccounts& accounts, const std::uint8_t* bytes, std::size_t length) {
    static_cast<StandInAccounts&>(accounts).receive(bytes, length);
}

}  // namespace kvr::platform
