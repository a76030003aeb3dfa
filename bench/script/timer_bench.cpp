// The per-frame timer work: the manager's update with ramps under way, and
// the application's step of the frame timer through a tree of child timers.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "script/libraries/timer_manager.h"

namespace {

// A tree like a level's: units and effects hang child timers under game.
void BM_FrameTimerTree(benchmark::State& state) {
    kvr::TimerManager manager;
    std::vector<std::unique_ptr<kvr::ChildTimer>> timers;
    for (int i = 0; i < state.range(0); ++i) {
        kvr::Timer* parent =
            i % 4 == 0 || timers.empty() ? static_cast<kvr::Timer*>(&manager.game) : timers.back().get();
        timers.push_back(std::make_unique<kvr::ChildTimer>(parent));
        timers.back()->set_multiplier(0.5f + static_cast<float>(i % 3));
    }
    for (auto _ : state) {
        manager.main.advance(0.016f);
        benchmark::DoNotOptimize(timers.back()->time());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameTimerTree)->Arg(16)->Arg(256);

void BM_TimerManagerUpdate(benchmark::State& state) {
    kvr::TimerManager manager;
    std::vector<std::unique_ptr<kvr::ChildTimer>> ramped;
    for (int i = 0; i < 8; ++i) ramped.push_back(std::make_unique<kvr::ChildTimer>(&manager.game));
    // Ramps this long never end during the run.
    for (auto& timer : ramped) manager.ramp_multiplier(timer.get(), 0.0f, 1e9f, &manager.wall);
    for (auto _ : state) {
        manager.update();
    }
}
BENCHMARK(BM_TimerManagerUpdate);

}  // namespace
