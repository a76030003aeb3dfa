// Replays kept fuzz inputs through a target's entry without libFuzzer, so
// that every test build (g++ included) runs the seed corpora and the inputs
// that once failed:
//
//   fuzz_replay [--time-limit=SECONDS] <target> <file or folder>...
//
// Every target is linked into this one program (fuzz_targets.h), and the
// first argument picks one. Each further argument is a file or a folder
// (every file below it, in name order); a folder that does not exist is
// skipped, so a target may have no regression inputs yet. Names each input
// on stderr before running it, so a crash names its input; fails when the
// target is unknown, when there is nothing to replay, when an input
// cannot be read or when one takes longer than the time limit (processor
// seconds, default_time_limit unless the option sets one). Like
// libFuzzer, calls the initialisation first (platform_init.cpp), then runs
// an empty input, untimed.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// An input that a fuzzer would run a thousand times a second must not take a
// second, even under the sanitizers. Processor time, so that a busy machine
// does not fail a replay. A target whose every input does far more (a whole
// level's load) sets its own.
constexpr double default_time_limit = 1.0;
double input_time_limit = default_time_limit;

double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Ends the process when the input being run passes the limit, so that an
// input that would never end fails too, naming the input.
class Watchdog {
public:
    Watchdog() : thread_([this] { watch(); }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void start(const std::string& input) {
        const std::lock_guard lock(mutex_);
        input_ = input;
        started_ = processor_seconds();
        running_ = true;
    }
    // The input's processor time.
    double stop() {
        const std::lock_guard lock(mutex_);
        running_ = false;
        return processor_seconds() - started_;
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!done_) {
            if (running_ && processor_seconds() - started_ > input_time_limit) {
                std::fprintf(stderr, "%s ran longer than %.1f s\n", input_.c_str(), input_time_limit);
                std::fflush(stderr);
                std::_Exit(1);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::string input_;
    double started_ = 0.0;
    bool running_ = false;
    bool done_ = false;
    std::thread thread_;
};

void fuzz_warm_up(const fuzz::Target& target) {
    const auto empty = std::make_unique<std::uint8_t[]>(0);
    target.entry(empty.get(), 0);
}

}  // namespace

// "--time-limit=S": S finite, above zero, at most an hour.
bool read_time_limit(std::string_view option) {
    constexpr std::string_view prefix = "--time-limit=";
    if (!option.starts_with(prefix)) return false;
    const std::string text(option.substr(prefix.size()));
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(seconds > 0.0 && seconds <= 3600.0)) {
        std::fprintf(stderr, "bad time limit: %s\n", text.c_str());
        std::exit(1);
    }
    input_time_limit = seconds;
    return true;
}

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    int first = 1;
    if (argc > first && read_time_limit(argv[first])) ++first;
    const std::string_view name = argc > first ? argv[first] : "";
    const auto targets = fuzz::linked_targets();
    const auto target = std::find_if(targets.begin(), targets.end(),
                                     [&](const fuzz::Target& t) { return t.name == name; });
    if (target == targets.end()) {
        std::fprintf(stderr, "usage: %s [--time-limit=SECONDS] <target> <file or folder>...\ntargets:", argv[0]);
        for (const fuzz::Target& t : targets) std::fprintf(stderr, " %.*s", static_cast<int>(t.name.size()), t.name.data());
        std::fprintf(stderr, "\n");
        return 1;
    }
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = first + 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::recursive_directory_iterator(path))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (fs::is_regular_file(path)) {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    // libFuzzer runs an empty input before the corpus, untimed; so does the
    // replay, which lets a target that starts something once per process (a
    // whole engine) start it there rather than inside the first input's time.
    fuzz_warm_up(*target);
    Watchdog watchdog;
    for (const fs::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.eof() && file.fail()) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s\n", path.c_str());
        // A block of exactly the input's size, as libFuzzer gives it, so the
        // address sanitizer sees a read past the end.
        const auto data = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), data.get());
        watchdog.start(path.string());
        target->entry(data.get(), bytes.size());
        // The watchdog looks only now and then.
        if (const double seconds = watchdog.stop(); seconds > input_time_limit) {
            std::fprintf(stderr, "%s ran for %.2f s, longer than %.1f s\n", path.c_str(), seconds,
                         input_time_limit);
            return 1;
        }
    }
    std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
    return 0;
}
