// Ours and a peer's job timed alternately in one benchmark, so that load
// on a shared machine falls on both alike: each iteration runs one batch
// of each, the order swapped every iteration. Each side is timed in the
// process's CPU time, which a preempted job does not spend; a batch of
// several jobs keeps the clock's own cost and grain small beside it. The
// counters give each side's mean time a job (µs) and their ratio, ours
// over the peer's ("ratio").
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

namespace kvr::bench {

template <class Ours, class Peer>
void time_alternately(benchmark::State& state, std::int32_t batch, Ours&& ours, Peer&& peer) {
    double ours_ticks = 0.0;
    double peer_ticks = 0.0;
    const auto timed = [batch](auto& job) {
        const std::clock_t start = std::clock();
        for (std::int32_t i = 0; i < batch; ++i) job();
        return static_cast<double>(std::clock() - start);
    };
    bool ours_first = true;
    for (auto _ : state) {
        if (ours_first) {
            ours_ticks += timed(ours);
            peer_ticks += timed(peer);
        } else {
            peer_ticks += timed(peer);
            ours_ticks += timed(ours);
        }
        ours_first = !ours_first;
    }
    const double jobs = static_cast<double>(state.iterations()) * batch;
    if (jobs == 0.0) return;
    const double micro = 1e6 / CLOCKS_PER_SEC;
    state.counters["ours_us"] = ours_ticks * micro / jobs;
    state.counters["peer_us"] = peer_ticks * micro / jobs;
    state.counters["ratio"] = peer_ticks > 0.0 ? ours_ticks / peer_ticks : 0.0;
}

}  // namespace kvr::bench
