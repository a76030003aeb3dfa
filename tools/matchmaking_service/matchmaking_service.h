// Our stand-in for the matchmaking service the kit was made for, which is
// gone: the other end of platform/matchmaking (its protocol is
// platform/matchmaking/service_protocol.h).
//
// One TCP port takes the lobby and accounts connections and the password
// reminder's two web pages; the UDP port of the same number takes the
// availability check, the heartbeats of hosted games, their answers to the
// service's key questions, and NAT negotiation. Everything is kept in
// memory: accounts (passwords only as salted hashes), online players, the
// title room, two group rooms, staging rooms, hosted games and the
// reminders, which are recorded and never mailed. NAT negotiations succeed
// as soon as both sides have reached the service; with behind_nat every
// hosted game is listed as not reachable directly, so that joining it
// needs one.
//
// A service runs on one thread (run, or step in a loop); mails() may be
// read from another. start throws std::runtime_error "[MatchmakingService]
// ..." when its ports cannot be opened.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvr::tools {

class MatchmakingService {
public:
    struct Options {
        std::string address = "127.0.0.1";
        // 0: one the system picks (for TCP; UDP takes the same number).
        std::uint16_t port = 29930;
        bool behind_nat = false;
        // Each line the service has to say (a reminder recorded), or none.
        bool verbose = false;
        // Connections held at once (0: as many as the open-file limit leaves
        // room for); one past them is closed as soon as it is accepted.
        std::size_t max_sessions = 0;
        // A connection that has not said what it is, or has not sent a whole
        // HTTP request, within this many seconds is closed (HTTP with a 408).
        double request_seconds = 10.0;
        // A password reminder's key is answered for this many seconds after
        // the key page made it, and the service keeps at most this many
        // keys (a new one past them drops the oldest).
        double reminder_key_seconds = 600.0;
        std::size_t max_reminder_keys = 4096;
        // The service's clock (steady_clock's when empty): tests step one of
        // their own.
        std::function<std::chrono::steady_clock::time_point()> clock;
    };

    struct Mail {
        std::string email_template;
        std::string email;
    };

    explicit MatchmakingService(Options options);
    ~MatchmakingService();
    MatchmakingService(const MatchmakingService&) = delete;
    MatchmakingService& operator=(const MatchmakingService&) = delete;

    void start();
    std::uint16_t port() const;
    // Serves what arrives within the time.
    void step(int milliseconds);
    // Serves until stop becomes true.
    void run(const std::atomic<bool>& stop);

    std::vector<Mail> mails() const;

private:
    class State;
    std::unique_ptr<State> state_;
    mutable std::mutex mails_lock_;
};

// A service on a thread of its own for the scope, on a port the system
// picks unless given one.
class RunningService {
public:
    explicit RunningService(MatchmakingService::Options options = with_any_port());
    ~RunningService();
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    static MatchmakingService::Options with_any_port() {
        MatchmakingService::Options options;
        options.port = 0;
        return options;
    }

    MatchmakingService& service() { return service_; }
    // "127.0.0.1:port", as TORVAN_MATCHMAKING_SERVICE takes it.
    std::string address() const;

private:
    MatchmakingService service_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kvr::tools
