// The matchmaking kit over our stand-in service (service_protocol.h): the
// platform's matchmaking role.
//
// The service's address comes from TORVAN_MATCHMAKING_SERVICE ("a.b.c.d:port"
// or "host:port"), read as each availability check starts, or is
// 127.0.0.1:29930 (a value that cannot be used is said). The availability check asks over UDP and answers
// "temporarily not available" when the service's port is closed or
// nothing answers within five seconds. The lobby and the accounts
// connections are TCP connections, opened by the first request that needs
// one; the lobby keeps a copy of what the service told it of its rooms
// (members, flags, hosts, pings) and answers queries from it. Hosted games
// are reported from the game's own socket; listings and full updates of a
// listed game's record use a UDP socket of the lobby's own, whose answers
// the lobby's think reads. NAT negotiations run on the game's socket and
// succeed once both sides have reached the service, which then names each
// side's address to the other; only datagrams from the service take part.
// HTTP goes through libcurl. Usage tracking goes to the system's recorder
// (utility/system/system_usage_tracking.h).
//
// Answers that cannot be read (bad lines, unknown or short messages, values
// that are no numbers or addresses, answers nobody waits for) are dropped and
// counted (dropped_answers). A connection the service closes reports itself
// lost. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "online/matchmaking/matchmaking_kit.h"
#include "platform/matchmaking/service_protocol.h"

namespace kvr::platform {

class ServiceConnection;

class StandInKit final : public MatchmakingKit {
public:
    using Clock = std::chrono::steady_clock;

    // The service named by TORVAN_MATCHMAKING_SERVICE whenever an
    // availability check starts.
    StandInKit();
    explicit StandInKit(NetworkAddress service);
    ~StandInKit();
    StandInKit(const StandInKit&) = delete;
    StandInKit& operator=(const StandInKit&) = delete;

    void start_availability_check(const std::string& game_name) override;
    Availability poll_availability() override;

    std::unique_ptr<KitLobby> create_lobby(LobbyCallbacks& callbacks) override;
    std::unique_ptr<KitAccounts> create_accounts(std::int32_t product, std::int32_t namespace_id) override;

    void register_key(std::int32_t id, const std::string& name) override;

    void begin_nat_negotiation(SocketHandle socket, std::uint32_t cookie, std::int32_t client_index,
                               NatCallbacks callbacks) override;
    void nat_process(const std::uint8_t* bytes, std::int32_t length, const NetworkAddress& from) override;
    void nat_think() override;

    void http_startup() override;
    void http_cleanup() override;
    void http_get(const std::string& url, const HttpCallback& done) override;
    std::string account_web_host() const override;

    void track_usage(std::int32_t user, std::int32_t product, const std::string& version,
                     std::int32_t distribution) override;

    std::string fix_nick(const std::string& nick, std::size_t capacity) override;
    void xxtea_encipher(std::vector<std::uint32_t>& words, const std::array<std::uint32_t, 4>& key) override;
    std::string base64_encode(const std::vector<std::uint8_t>& bytes, std::string_view alphabet) override;

    std::int64_t dropped_answers() const override { return dropped_; }

    const NetworkAddress& service() const { return service_; }
    // The name of a reporting key by id; empty when unknown.
    std::string key_name(std::int32_t id) const;
    // The session of the last lobby login, which the accounts connection
    // shows the service; empty before one.
    std::string session_token;
    void note_dropped() { ++dropped_; }

private:
    struct Negotiation {
        SocketHandle socket;
        std::uint32_t cookie;
        std::int32_t client_index;
        NatCallbacks callbacks;
        bool acknowledged = false;
        Clock::time_point started;
        Clock::time_point last_sent;
    };

    void send_nat_init(Negotiation& negotiation);
    void finish_nat(std::size_t index, std::int32_t result, const NetworkAddress& remote);

    NetworkAddress service_;
    bool service_from_environment_ = false;
    std::int64_t dropped_ = 0;

    SocketHandle availability_socket_ = invalid_socket;
    std::string availability_game_;
    Availability availability_ = Availability::waiting;
    Clock::time_point availability_started_;
    Clock::time_point availability_sent_;

    std::map<std::int32_t, const std::string*> custom_keys_;
    std::vector<Negotiation> negotiations_;
    int http_users_ = 0;
};

// One connection's answers as the kit reads them, for tests and fuzzing:
// the bytes as if the service had sent them (to a lobby that is not logged
// in, in answer to a login).
void receive_from_service(KitLobby& lobby, const std::uint8_t* bytes, std::size_t length);
void receive_from_service(KitAccounts& accounts, const std::uint8_t* bytes, std::size_t length);

}  // namespace kvr::platform
