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
// The same forward steps for the other key-framed kinds, 32 keys each:
//   rotation_steps:        spherical linear rotation keys (one slerp);
//   packed_rotation_steps: the same keys packed into 32 bits (two unpackings
//                          and one slerp; the random keys are all kept);
//   bezier_steps:          Bezier Vector3 keys with tangents;
//   quat_bez_steps:        spherical Bezier rotation keys (six slerps).
//
// Meaningful in an optimised build without sanitizers.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "animation/animatable.h"
#include "animation/packed_rotation.h"
#include "animation/rotation_controllers.h"
#include "animation/step_bezier_controllers.h"
#include "animation/value_controllers.h"
#include "script/libraries/timer.h"
#include "utility/files/Archive.h"
#include "utility/files/archive_values.h"
#include "utility/objects/reference_map.h"

namespace {

constexpr int keys_per_controller = 32;
constexpr float key_step = 1.0f / 30.0f;
constexpr float frame_step = 1.0f / 60.0f;

// A controller's record: name, cycle flag, end and start time, 32 keys of
// the floats that key(k) gives after each key's time.
template <class KeyFloats>
Archive keyed_record(KeyFloats key) {
    Archive record("bench", new kvr::MemoryDataStore, 0, 0, true);
    record.write_string("");
    kvr::write_value(record, std::uint32_t{2});  // cycle
    kvr::write_value(record, static_cast<float>(keys_per_controller - 1) * key_step);
    kvr::write_value(record, 0.0f);
    kvr::write_value(record, std::uint32_t{keys_per_controller});
    for (int k = 0; k < keys_per_controller; ++k) {
        kvr::write_value(record, static_cast<float>(k) * key_step);
        for (const float f : key(k)) kvr::write_value(record, f);
    }
    record.set_position(0, 0);
    return record;
}

// Loaded from records, as animation files bring them: each controller's
// keys are allocated once, right after the controller.
template <class C, class KeyFloats>
std::vector<std::unique_ptr<C>> load_controllers(std::int64_t count, KeyFloats key) {
    std::vector<std::unique_ptr<C>> controllers;
    controllers.reserve(static_cast<std::size_t>(count));
    kvr::ReferenceMap references;
    for (std::int64_t i = 0; i < count; ++i) {
        Archive record = keyed_record(key);
        auto c = std::make_unique<C>();
        c->load(record, references);
        controllers.push_back(std::move(c));
    }
    return controllers;
}

std::vector<std::unique_ptr<kvr::LinearVector3Controller>> make_controllers(std::int64_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    return load_controllers<kvr::LinearVector3Controller>(count, [&](int) {
        return std::array<float, 3>{value(random), value(random), value(random)};
    });
}

// A random walk of rotations, as a bone turns from key to key.
class RotationWalk {
public:
    kvr::GQuat next() {
        const kvr::Vector3 axis = kvr::Vector3(turn_(random_), turn_(random_), turn_(random_)).normalized();
        q_ = kvr::GQuat::multiply(kvr::GQuat::from_axis_angle(axis, 0.2f), q_);
        q_.normalize();
        return q_;
    }

private:
    std::mt19937 random_{13};
    std::uniform_real_distribution<float> turn_{-1.0f, 1.0f};
    kvr::GQuat q_;
};

std::array<float, 4> floats(const kvr::GQuat& q) { return {q.x, q.y, q.z, q.w}; }

// Through the kind's interface, as channels call them.
template <class Kind, class C>
std::vector<const Kind*> interfaces(const std::vector<std::unique_ptr<C>>& controllers) {
    std::vector<const Kind*> list;
    for (const auto& c : controllers) list.push_back(c.get());
    return list;
}

void set_items(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void frame_steps(benchmark::State& state) {
    const auto controllers = make_controllers(state.range(0));
    const auto evaluated = interfaces<kvr::TVector3Controller>(controllers);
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
    const auto evaluated = interfaces<kvr::TVector3Controller>(controllers);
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

// Forward steps over controllers of one kind.
template <class Kind, class C>
void steps_over(benchmark::State& state, const std::vector<std::unique_ptr<C>>& controllers) {
    const auto evaluated = interfaces<Kind>(controllers);
    float time = 0.0f;
    typename Kind::value_type out{};
    for (auto _ : state) {
        for (const Kind* c : evaluated) {
            c->evaluate(time, &out);
            benchmark::DoNotOptimize(out);
        }
        time += frame_step;
    }
    set_items(state);
}

template <class C>
std::vector<std::unique_ptr<C>> rotation_controllers(std::int64_t count) {
    RotationWalk walk;
    return load_controllers<C>(count, [&](int) { return floats(walk.next()); });
}

void rotation_steps(benchmark::State& state) {
    steps_over<kvr::TRotationController>(
        state, rotation_controllers<kvr::QuatLinearRotationController>(state.range(0)));
}
BENCHMARK(rotation_steps)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void packed_rotation_steps(benchmark::State& state) {
    const auto controllers = rotation_controllers<kvr::QuatLinearRotationControllerPacked>(state.range(0));
    if (controllers.front()->keys().size() != keys_per_controller) state.SkipWithError("keys were dropped");
    steps_over<kvr::TRotationController>(state, controllers);
}
BENCHMARK(packed_rotation_steps)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void bezier_steps(benchmark::State& state) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    const auto controllers = load_controllers<kvr::BezierVector3Controller>(state.range(0), [&](int) {
        std::array<float, 9> point;
        for (float& f : point) f = value(random);
        return point;
    });
    steps_over<kvr::TVector3Controller>(state, controllers);
}
BENCHMARK(bezier_steps)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void quat_bez_steps(benchmark::State& state) {
    RotationWalk walk;
    const auto controllers = load_controllers<kvr::QuatBezRotationController>(state.range(0), [&](int) {
        const kvr::GQuat in = walk.next();
        const kvr::GQuat value = walk.next();
        const kvr::GQuat out = walk.next();
        std::array<float, 12> point;
        for (int i = 0; i < 4; ++i) {
            point[static_cast<std::size_t>(i)] = floats(value)[static_cast<std::size_t>(i)];
            point[static_cast<std::size_t>(4 + i)] = floats(in)[static_cast<std::size_t>(i)];
            point[static_cast<std::size_t>(8 + i)] = floats(out)[static_cast<std::size_t>(i)];
        }
        return point;
    });
    steps_over<kvr::TRotationController>(state, controllers);
}
BENCHMARK(quat_bez_steps)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
