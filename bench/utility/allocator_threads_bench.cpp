// Allocation churn of 1-600 byte blocks in a process that has started a
// thread, as the engine's has (its file reader's worker, the GL driver's):
// the engine's allocators (a cache of blocks per thread in front of the
// pools' one lock) against glibc's malloc (an arena and a cache per thread)
// and mimalloc (a heap per thread), from two threads at once and from one. Each thread keeps its own live blocks and releases a random one of
// them before each request. A program of its own: once a second thread has
// run, the process counts as threaded for good, and the single-threaded churn
// (allocator_bench) would take the lock too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "churn_support.h"

namespace {

// Before any benchmark: the process is threaded from here on.
[[maybe_unused]] const bool process_threaded = [] {
    std::thread([] {}).join();
    return true;
}();

using churn::Engine;
using churn::Glibc;
using churn::Mimalloc;

template <class Heap>
void churn_threaded(benchmark::State& state) {
    const auto live_blocks = static_cast<std::size_t>(state.range(0));
    const churn::Pattern p = churn::make_pattern(42 + static_cast<std::uint32_t>(state.thread_index()), 600, live_blocks);
    std::vector<void*> live(live_blocks);
    for (std::size_t i = 0; i < live_blocks; ++i) live[i] = Heap::allocate(p.sizes[i]);
    std::size_t step = 0;
    for (auto _ : state) {
        const std::size_t slot = p.slots[step];
        Heap::release(live[slot]);
        auto* block = static_cast<char*>(Heap::allocate(p.sizes[step]));
        block[0] = 1;
        benchmark::DoNotOptimize(block);
        live[slot] = block;
        step = (step + 1) & (churn::pattern_length - 1);
    }
    for (void* block : live) Heap::release(block);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK_TEMPLATE(churn_threaded, Engine)
    ->Name("churn_1_600_two_threads/engine")
    ->Arg(256)
    ->Arg(4096)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK_TEMPLATE(churn_threaded, Glibc)
    ->Name("churn_1_600_two_threads/glibc_malloc")
    ->Arg(256)
    ->Arg(4096)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK_TEMPLATE(churn_threaded, Mimalloc)
    ->Name("churn_1_600_two_threads/mimalloc")
    ->Arg(256)
    ->Arg(4096)
    ->Threads(2)
    ->UseRealTime();
// One thread alone in the threaded process: what the engine's main thread pays.
BENCHMARK_TEMPLATE(churn_threaded, Engine)->Name("churn_1_600_threaded_process/engine")->Arg(256)->Arg(4096);
BENCHMARK_TEMPLATE(churn_threaded, Glibc)
    ->Name("churn_1_600_threaded_process/glibc_malloc")
    ->Arg(256)
    ->Arg(4096);
BENCHMARK_TEMPLATE(churn_threaded, Mimalloc)->Name("churn_1_600_threaded_process/mimalloc")->Arg(256)->Arg(4096);
// A fixed number of steps, for instruction counts under callgrind.
BENCHMARK_TEMPLATE(churn_threaded, Engine)
    ->Name("counted/churn_1_600_threaded_process/engine")
    ->Arg(256)
    ->Iterations(1 << 18);
BENCHMARK_TEMPLATE(churn_threaded, Glibc)
    ->Name("counted/churn_1_600_threaded_process/glibc_malloc")
    ->Arg(256)
    ->Iterations(1 << 18);
BENCHMARK_TEMPLATE(churn_threaded, Mimalloc)
    ->Name("counted/churn_1_600_threaded_process/mimalloc")
    ->Arg(256)
    ->Iterations(1 << 18);

}  // namespace
