// RPC round trips per second between two processes on loopback: the engine
// (a call of a declared message through a peer group, run on the other
// process's receiver, which calls back) against ENet (a reliable packet each
// way), each end running frames at the same cadence: 60 a second, and back
// to back. The answering end is the program network_echo, started here.
//
// Run it inside a network namespace whose loopback device has 127.0.0.2:
//   unshare -rn sh -c 'ip link set lo up; ip addr add 127.0.0.2/32 dev lo;
//     build/dev/bench/rpc_round_trip_bench'
// Elsewhere no reply comes and the benchmark says so.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include "network/round_trip_sides.h"

namespace {

using kvr::bench::Clock;

constexpr double measured_seconds = 3.0;
constexpr double warm_up_limit_seconds = 3.0;

int bench_port() {
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<int>(30000 + generator() % 20000);
}

template <class End>
void run(benchmark::State& state, const char* kind) {
    const double frame_ms = static_cast<double>(state.range(0)) / 1000.0;
    const int port = bench_port();
    const std::string command = std::string("'") + TORVAN_NETWORK_ECHO + "' " + kind + " " +
                                std::to_string(port) + " " +
                                std::to_string(measured_seconds + warm_up_limit_seconds + 1.0) + " " +
                                std::to_string(frame_ms) + " &";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("network_echo did not start");
        return;
    }
    End end(port + 1);
    kvr::bench::FrameClock frames(frame_ms);
    // The echo binds its port first.
    const auto begun = Clock::now();
    while (Clock::now() - begun < std::chrono::milliseconds(300)) frames.wait();
    end.start(port);
    while (end.replies() == 0 &&
           Clock::now() - begun < std::chrono::duration<double>(warm_up_limit_seconds)) {
        end.frame();
        frames.wait();
    }
    if (end.replies() == 0) {
        state.SkipWithError("no reply: run inside a network namespace with 127.0.0.2 on its loopback device");
        return;
    }
    std::int64_t replies = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const std::int64_t first = end.replies();
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::duration<double>(measured_seconds)) {
            end.frame();
            frames.wait();
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        replies = end.replies() - first;
    }
    state.counters["round_trips_per_second"] = static_cast<double>(replies) / seconds;
}

void BM_TorvanRPCRoundTrips(benchmark::State& state) { run<kvr::bench::TorvanEnd>(state, "torvan"); }
void BM_ENetRoundTrips(benchmark::State& state) { run<kvr::bench::ENetEnd>(state, "enet"); }

// The argument: the frame period in microseconds (0: back to back).
BENCHMARK(BM_TorvanRPCRoundTrips)
    ->Arg(16667)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ENetRoundTrips)->Arg(16667)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
