// Evaluating key-framed controllers per frame, as the animated objects of a
// scene do: position controllers with 32 keys at 30 keys per second, each
// looping over its range. 100,000 of them (57 MB of objects and keys) are
// the measure the engine is held to; 1,000 show the cost when everything
// stays in the processor's caches. Items are controllers: the time per item
// is the time per controller evaluation.
//
//   frame_steps:   the time moves forward by 1/60 s per frame, so most
//                  evaluations stay within the segment found the frame before;
//   jumping_times: every frame lands at an unrelated time (a search per
//                  evaluation);
//   channels:      the same forward steps through animatable objects' position
//                  channels on a clock (bounds test, type test, clock, call).
//
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "animation/animatable.h"
#include "animation/value_controllers.h"
#include "script/libraries/timer.h"
#include "utility/Archive.h"
#include "utility/archive_values.h"
#include "utility/reference_map.h"

namespace {

constexpr int keys_per_controller = 32;
constexpr float key_step = 1.0f / 30.0f;
constexpr float frame_step = 1.0f / 60.0f;

// Loaded from records, as animation files bring them: each controller's
// keys are allocated once, right after the controller.
std::vector<std::unique_ptr<kvr::LinearVector3Controller>> make_controllers(std::int64_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<std::unique_ptr<kvr::LinearVector3Controller>> controllers;
    controllers.reserve(static_cast<std::size_t>(count));
    kvr::ReferenceMap references;
    for (std::int64_t i = 0; i < count; ++i) {
        Archive record("bench", new kvr::MemoryDataStore, 0, 0, true);
        record.write_string("");
        kvr::write_value(record, std::uint32_t{2});  // cycle
        kvr::write_value(record, static_cast<float>(keys_per_controller - 1) * key_step);
        kvr::write_value(record, 0.0f);
        kvr::write_value(record, std::uint32_t{keys_per_controller});
        for (int k = 0; k < keys_per_controller; ++k) {
            const float key[4] = {static_cast<float>(k) * key_step, value(random), value(random),
                                  value(random)};
            kvr::write_value(record, key);
        }
        record.set_position(0, 0);
        auto c = std::make_unique<kvr::LinearVector3Controller>();
        c->load(record, references);
        controllers.push_back(std::move(c));
    }
    return controllers;
}

// Through the kind's interface, as channels call them.
std::vector<const kvr::TVector3Controller*> interfaces(
    const std::vector<std::unique_ptr<kvr::LinearVector3Controller>>& controllers) {
    std::vector<const kvr::TVector3Controller*> list;
    for (const auto& c : controllers) list.push_back(c.get());
    return list;
}

void set_items(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void frame_steps(benchmark::State& state) {
    const auto controllers = make_controllers(state.range(0));
    const auto evaluated = interfaces(controllers);
    float time = 0.0f;
    kvr::Vector3 out;
    for (auto _ : state) {
        for (const kvr::TVector3Controller* c : evaluated) {
            c->evaluate(time, &out);
            benchmark::DoNotOptimize(out);
        }
        time += frame_step;
    }
    set_items(state);
}
BENCHMARK(frame_steps)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void jumping_times(benchmark::State& state) {
    const auto controllers = make_controllers(state.range(0));
    const auto evaluated = interfaces(controllers);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> when(0.0f, static_cast<float>(keys_per_controller) * key_step);
    kvr::Vector3 out;
    for (auto _ : state) {
        const float time = when(random);
        for (const kvr::TVector3Controller* c : evaluated) {
            c->evaluate(time, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    set_items(state);
}
BENCHMARK(jumping_times)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void channels(benchmark::State& state) {
    const auto controllers = make_controllers(state.range(0));
    kvr::Timer timer;
    kvr::AnimationClock clock{&timer};
    std::vector<std::unique_ptr<kvr::Animatable>> objects;
    objects.reserve(controllers.size());
    for (const auto& c : controllers) {
        objects.push_back(std::make_unique<kvr::Animatable>());
        objects.back()->set_clock(&clock);
        objects.back()->set_controller(kvr::channel_number::position, c.get());
    }
    kvr::Vector3 position;
    for (auto _ : state) {
        for (const auto& object : objects) {
            object->evaluate_vector3_channel(kvr::channel_number::position, &position);
            benchmark::DoNotOptimize(position);
        }
        timer.advance(frame_step);
    }
    set_items(state);
}
BENCHMARK(channels)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
