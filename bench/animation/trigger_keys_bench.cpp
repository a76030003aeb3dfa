// Firing animation keys as units' states play them: one set of 10,000 timed
// keys spread over a 10 s state, swept in frame windows of 1/60 s from the
// start to the end, each key handed to a sink that counts it. Items are
// fired keys: the time per item is the cost of finding and handing over one
// key, the windows' own cost included. 1,000 and 10,000 keys show how the
// cost grows with the size of the set (a window of timed keys finds its
// keys by time).
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <string>

#include "animation/trigger_set.h"
#include "application/start_up.h"
#include "xml/xml_parser.h"

namespace {

struct Counter final : animation::Trigger {
    void fire(const animation::TriggerEvent& /*event*/) override { ++fired; }
    long fired = 0;
};

void fire_keys(benchmark::State& state) {
    kvr::start_up<kvr::StartUpLibrary::animation>();
    const int count = static_cast<int>(state.range(0));
    constexpr float length = 10.0f;
    std::string text = R"(<keys timebase="seconds">)";
    for (int i = 0; i < count; ++i)
        text += R"(<key at=")" + std::to_string(length * static_cast<float>(i) / static_cast<float>(count)) +
                R"(" sound="step"/>)";
    text += "</keys>";
    kvr::XMLParser document;
    document.parse_memory(text);
    animation::TriggerSet keys;
    keys.load(document.root, animation::ReadContext{});

    Counter counter;
    constexpr float step = 1.0f / 60.0f / length;  // a frame as a fraction of the state
    for (auto _ : state) {
        for (float from = 0.0f; from < 1.0f; from += step) keys.fire_window(from, from + step, length, counter, true);
        benchmark::DoNotOptimize(counter.fired);
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Every key once a sweep.
    state.counters["fired_per_sweep"] = static_cast<double>(counter.fired) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(fire_keys)->Arg(1000)->Arg(10000);
