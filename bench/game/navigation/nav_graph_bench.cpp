// Compaction of a navigation graph (what every save does first): n nodes on
// a line, each linked to the next, with every other node released before the
// compaction, so that half the slots are gaps. An item is one node of a
// compaction; building, releasing and destroying are not timed.
//
// Its time grows with n, not with n x gaps:
//   nav_graph_bench --benchmark_repetitions=5
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <optional>

#include "game/navigation/nav_graph.h"

namespace {

void BM_CompactHalfReleased(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    std::optional<kvr::NavGraph> graph;
    for (auto _ : state) {
        state.PauseTiming();
        graph.emplace();
        for (int i = 0; i < count; ++i) {
            graph->add_node(kvr::NavGraph::manual, kvr::Vector3(static_cast<float>(i % 200) * 100.0f,
                                                                static_cast<float>(i / 200) * 100.0f, 0.0f));
            if (i > 0) graph->connect(i - 1, i);
        }
        for (int i = 0; i < count; i += 2) graph->release_node(i);
        state.ResumeTiming();
        graph->compact();
        benchmark::DoNotOptimize(graph->nodes().data());
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CompactHalfReleased)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

}  // namespace
