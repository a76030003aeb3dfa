// Allocation churn of 1-600 byte blocks on one thread: the engine's
// allocators against glibc's malloc and mimalloc, in one run. Each step
// releases a random one of the live blocks (256: they stay in the caches;
// 4096: they do not) and allocates a block of a random size in its place.
// Meaningful in an optimised build without sanitizers, where operator new
// goes through the pools. The same churn of 1-512 byte blocks shows the
// smaller sizes alone. churn_1_600/interleaved runs the engine's churn and
// mimalloc's in turns and prints the ratio.
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <vector>

#include "churn_support.h"

namespace {

constexpr std::size_t most_live_blocks = 4096;

using churn::Engine;
using churn::Glibc;
using churn::Mimalloc;
using churn::Pattern;
using churn::pattern_length;

template <std::uint32_t LargestSize>
const Pattern& pattern() {
    static const Pattern p = churn::make_pattern(42, LargestSize, most_live_blocks);
    return p;
}

// The engine's pools up to 512 bytes, glibc's malloc above, routed by the
// size the bench knows: what the pools' classes above 512 bytes save.
struct Split {
    static void* allocate(std::size_t size) {
        return size > 512 ? std::malloc(size) : kvr::allocators::allocate(size);
    }
    static void release(void* p, std::size_t size) {
        if (size > 512) {
            std::free(p);
        } else {
            kvr::allocators::release(p);
        }
    }
};

template <class Heap, std::uint32_t LargestSize = 600>
void churn_split(benchmark::State& state) {
    const Pattern& p = pattern<LargestSize>();
    const auto live_blocks = static_cast<std::size_t>(state.range(0));
    std::vector<void*> live(live_blocks);
    std::vector<std::uint32_t> sizes(live_blocks);
    for (std::size_t i = 0; i < live_blocks; ++i) live[i] = Heap::allocate(sizes[i] = p.sizes[i]);
    std::size_t step = 0;
    for (auto _ : state) {
        const std::size_t slot = p.slots[step] % live_blocks;
        Heap::release(live[slot], sizes[slot]);
        auto* block = static_cast<char*>(Heap::allocate(p.sizes[step]));
        block[0] = 1;
        benchmark::DoNotOptimize(block);
        live[slot] = block;
        sizes[slot] = p.sizes[step];
        step = (step + 1) & (pattern_length - 1);
    }
    for (std::size_t i = 0; i < live_blocks; ++i) Heap::release(live[i], sizes[i]);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

template <class Heap, std::uint32_t LargestSize = 600>
void churn(benchmark::State& state) {
    const Pattern& p = pattern<LargestSize>();
    const auto live_blocks = static_cast<std::size_t>(state.range(0));
    std::vector<void*> live(live_blocks);
    for (std::size_t i = 0; i < live_blocks; ++i) live[i] = Heap::allocate(p.sizes[i]);
    if (mi_is_in_heap_region(live[0]) != std::is_same_v<Heap, Mimalloc>) {
        state.SkipWithError("malloc is not the allocator it is meant to be in this process");
    }
    std::size_t step = 0;
    for (auto _ : state) {
        const std::size_t slot = p.slots[step] % live_blocks;
        Heap::release(live[slot]);
        auto* block = static_cast<char*>(Heap::allocate(p.sizes[step]));
        block[0] = 1;
        benchmark::DoNotOptimize(block);
        live[slot] = block;
        step = (step + 1) & (pattern_length - 1);
    }
    for (void* block : live) Heap::release(block);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// One heap's churn, run a slice of steps at a time.
template <class Heap>
class Churner {
public:
    Churner(const Pattern& p, std::size_t live_blocks) : pattern_(p), live_(live_blocks) {
        for (std::size_t i = 0; i < live_blocks; ++i) live_[i] = Heap::allocate(p.sizes[i]);
    }
    ~Churner() {
        for (void* block : live_) Heap::release(block);
    }
    Churner(const Churner&) = delete;
    Churner& operator=(const Churner&) = delete;

    // Processor seconds taken by the next `steps` steps (the process's
    // time, this thread's alone here: the time the machine's load takes
    // from the run is not counted).
    double run(std::size_t steps) {
        const std::clock_t start = std::clock();
        for (std::size_t i = 0; i < steps; ++i) {
            const std::size_t slot = pattern_.slots[step_] % live_.size();
            Heap::release(live_[slot]);
            auto* block = static_cast<char*>(Heap::allocate(pattern_.sizes[step_]));
            block[0] = 1;
            benchmark::DoNotOptimize(block);
            live_[slot] = block;
            step_ = (step_ + 1) & (pattern_length - 1);
        }
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }

private:
    const Pattern& pattern_;
    std::vector<void*> live_;
    std::size_t step_ = 0;
};

// The engine's churn and mimalloc's in turns, a slice of steps each (which
// goes first alternates), so that load from the rest of the machine falls
// on both alike: each one's time a step and their ratio (ours over
// mimalloc's) in one run.
void churn_interleaved(benchmark::State& state) {
    constexpr std::size_t slice = 1 << 14;
    const Pattern& p = pattern<600>();
    const auto live_blocks = static_cast<std::size_t>(state.range(0));
    Churner<Engine> ours(p, live_blocks);
    Churner<Mimalloc> peer(p, live_blocks);
    double ours_seconds = 0.0;
    double peer_seconds = 0.0;
    bool ours_first = true;
    for (auto _ : state) {
        double ours_now;
        double peer_now;
        if (ours_first) {
            ours_now = ours.run(slice);
            peer_now = peer.run(slice);
        } else {
            peer_now = peer.run(slice);
            ours_now = ours.run(slice);
        }
        ours_first = !ours_first;
        ours_seconds += ours_now;
        peer_seconds += peer_now;
        state.SetIterationTime(ours_now + peer_now);
    }
    const double steps = static_cast<double>(state.iterations()) * slice;
    state.counters["engine_ns"] = ours_seconds / steps * 1e9;
    state.counters["mimalloc_ns"] = peer_seconds / steps * 1e9;
    state.counters["ratio"] = ours_seconds / peer_seconds;
}
BENCHMARK(churn_interleaved)->Name("churn_1_600/interleaved")->Arg(256)->Arg(4096)->UseManualTime();

BENCHMARK_TEMPLATE(churn, Engine)->Name("churn_1_600/engine")->Arg(256)->Arg(4096);
BENCHMARK_TEMPLATE(churn, Glibc)->Name("churn_1_600/glibc_malloc")->Arg(256)->Arg(4096);
BENCHMARK_TEMPLATE(churn, Mimalloc)->Name("churn_1_600/mimalloc")->Arg(256)->Arg(4096);
BENCHMARK_TEMPLATE(churn_split, Split)->Name("churn_1_600/split_by_size")->Arg(256)->Arg(4096);
BENCHMARK_TEMPLATE(churn, Engine, 512)->Name("churn_1_512/engine")->Arg(256);
// A fixed number of steps, for instruction counts under callgrind on a
// loaded machine, where times are not to be trusted.
BENCHMARK_TEMPLATE(churn, Engine)->Name("counted/churn_1_600/engine")->Arg(256)->Iterations(1 << 18);
BENCHMARK_TEMPLATE(churn, Glibc)->Name("counted/churn_1_600/glibc_malloc")->Arg(256)->Iterations(1 << 18);
BENCHMARK_TEMPLATE(churn, Mimalloc)->Name("counted/churn_1_600/mimalloc")->Arg(256)->Iterations(1 << 18);
BENCHMARK_TEMPLATE(churn, Glibc, 512)->Name("churn_1_512/glibc_malloc")->Arg(256);
BENCHMARK_TEMPLATE(churn, Mimalloc, 512)->Name("churn_1_512/mimalloc")->Arg(256);

}  // namespace
