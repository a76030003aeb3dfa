#include "platform/system/system_layers.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <thread>
#include <vector>

#include "utility/system/system_process.h"
#include "utility/text/command_line.h"

extern char** environ;

namespace kvr::platform {

namespace {

volatile std::sig_atomic_t stops_seen = 0;

// Waits for the child; a request to end this program (which interrupts the
// wait) ends the wait too, answering -1.
pid_t wait_for(pid_t child, int& status, bool stoppable) {
    pid_t result = 0;
    do {
        if (stoppable && stops_seen != 0) return -1;
        result = ::waitpid(child, &status, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Nobody asks for this program's end; reap it so it leaves no zombie.
void reap_later(pid_t child) {
    std::thread([child] {
        int status = 0;
        wait_for(child, status, false);
    }).detach();
}

class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool prepare(const std::string& working_directory) {
        if (!ok_) return false;
        if (!working_directory.empty() &&
            ::posix_spawn_file_actions_addchdir_np(&actions_, working_directory.c_str()) != 0)
            return false;
        // Only the standard streams go to the program.
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// The program starts with the signals' defaults: SIGPIPE, which this
// process ignores, ends a program whose reader went, as it expects.
class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool prepare() {
        if (!ok_) return false;
        sigset_t defaults;
        ::sigemptyset(&defaults);
        ::sigaddset(&defaults, SIGPIPE);
        return ::posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
               ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF) == 0;
    }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

// What the stop signals call; read by the handlers only.
std::atomic<void (*)() noexcept> stop_handler{nullptr};
std::atomic<void (*)() noexcept> overdue_handler{nullptr};
std::atomic<unsigned> grace{0};
// The signal of the first request, 0 before one.
volatile std::sig_atomic_t first_stop_signal = 0;

void on_stop_signal(int signal) {
    void (*const handler)() noexcept = stop_handler.load();
    if (handler == nullptr || stops_seen != 0) {
        // Asked twice: the user means it.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    stops_seen = 1;
    first_stop_signal = signal;
    handler();
    // The program has that long to act on it before it counts as stuck.
    if (overdue_handler.load() != nullptr) ::alarm(grace.load());
}

volatile std::sig_atomic_t overdue_seen = 0;
// After the overdue call, this many graces more and the run counts as
// stuck for good.
constexpr unsigned stuck_for_good = 10;

void on_overdue_signal(int) {
    if (overdue_seen != 0 && first_stop_signal != 0) {
        // Stuck past the stuck script's stop too: a wait in native code (a
        // driver waiting for threads that never started) that no script
        // ends. The process ends as a second request would end it.
        static constexpr char said[] =
            "[Platform] The run did not end when asked, nor its stuck script when stopped: the process ends "
            "now\n";
        [[maybe_unused]] const ssize_t written = ::write(2, said, sizeof said - 1);
        ::signal(first_stop_signal, SIG_DFL);
        ::raise(first_stop_signal);
        return;
    }
    overdue_seen = 1;
    if (void (*const handler)() noexcept = overdue_handler.load(); handler != nullptr) handler();
    // The stuck script has ten times as long to stop: native work that ends
    // (a long level load) is not cut short.
    ::alarm(grace.load() * stuck_for_good);
}

// Whether SIGHUP was ignored (nohup) before this file first handled it. Read
// each time, not once: a forked child that ignores it is started by nohup too.
// Our own handlers never ignore it, and a handler set back to the default
// keeps what was seen.
bool hangup_ignored() {
    static bool seen_ignored = false;
    struct sigaction current {};
    if (::sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) seen_ignored = true;
    return seen_ignored;
}

// Without SA_RESTART: a call that waits on the system (a program run to its
// end) returns EINTR on the request, so that the program can act on it.
void set_handler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
}

class PosixProcessLayer final : public ProcessLayer {
public:
    std::string executable_path() override {
        std::vector<char> buffer(PATH_MAX);
        for (;;) {
            const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (length < 0) return {};
            if (static_cast<std::size_t>(length) < buffer.size())
                return {buffer.data(), static_cast<std::size_t>(length)};
            buffer.resize(buffer.size() * 2);
        }
    }

    int run_program(const std::string& command_line, bool wait,
                    const std::string& working_directory) override {
        std::vector<std::string> words = split_command_line(command_line);
        if (words.empty() || words.front().empty()) return -1;
        std::vector<char*> arguments;
        for (std::string& word : words) arguments.push_back(word.data());
        arguments.push_back(nullptr);

        SpawnActions actions;
        if (!actions.prepare(working_directory)) return -1;
        SpawnAttributes attributes;
        if (!attributes.prepare()) return -1;
        pid_t child = 0;
        if (::posix_spawnp(&child, arguments.front(), actions.get(), attributes.get(), arguments.data(),
                           environ) != 0)
            return -1;
        if (!wait) {
            reap_later(child);
            return 1;
        }
        int status = 0;
        const pid_t ended = wait_for(child, status, true);
        if (ended < 0 && stops_seen != 0) {
            // This program is to end: the other goes on alone.
            reap_later(child);
            return -1;
        }
        if (ended != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    void watch_stop_signals(void (*on_stop)() noexcept, void (*on_overdue)() noexcept,
                            unsigned grace_seconds) override {
        // A pending alarm is dropped before its handler goes.
        ::alarm(0);
        stop_handler.store(on_stop);
        overdue_handler.store(on_stop != nullptr ? on_overdue : nullptr);
        // alarm(0) would set no alarm.
        grace.store(grace_seconds > 0 ? grace_seconds : 1);
        stops_seen = 0;
        first_stop_signal = 0;
        overdue_seen = 0;
        // A closed terminal or a dropped ssh session (SIGHUP) ends the run
        // as a termination request does, not at once: what the run leaves
        // behind (a token file, a half-written save) is cleaned up.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            // Started by nohup: a closed terminal is no request.
            if (signal == SIGHUP && hangup_ignored()) continue;
            set_handler(signal, on_stop != nullptr ? on_stop_signal : SIG_DFL);
        }
        set_handler(SIGALRM, on_stop != nullptr && on_overdue != nullptr ? on_overdue_signal : SIG_DFL);
    }

    void stop_taken() override { ::alarm(0); }

    // As a shell reports a program that the signal ended.
    int stop_exit_code() override { return first_stop_signal != 0 ? 128 + first_stop_signal : 0; }
};

}  // namespace

void ignore_file_size_signal() {
    // A write past the file-size limit (ulimit -f) then fails with EFBIG,
    // which the writer says; by default the signal ends the process without
    // a word, a half-written file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
}

ProcessLayer& posix_process_layer() {
    static PosixProcessLayer layer;
    return layer;
}

void ignore_broken_pipes() {
    // A reader that went (`torvan ... | head -1`) makes writes to standard
    // output fail with EPIPE, which the streams take quietly; the run goes on.
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace kvr::platform
