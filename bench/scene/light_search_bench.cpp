// The culling manager's light search: which of 1,000 light boxes overlap
// which of 10,000 object boxes, every frame, with every box moved a little
// since the last (as lights and objects move). Ours: the sort-and-sweep
// pair finder that the culling manager runs each lit visit. The yardstick:
// Bullet's btDbvtBroadphase holding every box as a proxy, lights and objects
// in two groups that pair only with each other, brought up to date each
// frame (raw_bullet_pairs.h). Both find the same pairs ("pairs" counter).
// Items are object boxes. Meaningful in an optimised build.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <span>
#include <vector>

#include "raw_bullet_pairs.h"
#include "scene/box_overlap.h"

namespace {

using culling_manager::BoxPair;
using culling_manager::SweepBox;

constexpr std::size_t light_count = 1000;
constexpr std::size_t object_count = 10000;

struct Record {
    SweepBox box;
};

// Lights of range 300 and objects of radius 40 over a 20,000 x 20,000 x
// 2,000 level; frame f shifts everything by +-f % 2 units.
struct Level {
    Level() {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> x(-10000.0f, 10000.0f);
        std::uniform_real_distribution<float> z(0.0f, 2000.0f);
        for (std::size_t i = 0; i < light_count; ++i) light_centres.push_back({x(random), x(random), z(random)});
        for (std::size_t i = 0; i < object_count; ++i) object_centres.push_back({x(random), x(random), z(random)});
        move(0);
    }
    void move(int frame) {
        const float d = static_cast<float>(frame % 2);
        lights.clear();
        objects.clear();
        bullet_lights.clear();
        bullet_objects.clear();
        auto add = [d](const std::array<float, 3>& c, float r, std::vector<Record>& ours,
                       std::vector<bench::raw_bullet::Box>& theirs) {
            const kvr::Vector3 lo{c[0] - r + d, c[1] - r + d, c[2] - r};
            const kvr::Vector3 hi{c[0] + r + d, c[1] + r + d, c[2] + r};
            ours.push_back({{hi, lo}});
            theirs.push_back({{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}});
        };
        for (const auto& c : light_centres) add(c, 300.0f, lights, bullet_lights);
        for (const auto& c : object_centres) add(c, 40.0f, objects, bullet_objects);
    }

    std::vector<std::array<float, 3>> light_centres;
    std::vector<std::array<float, 3>> object_centres;
    std::vector<Record> lights;
    std::vector<Record> objects;
    std::vector<bench::raw_bullet::Box> bullet_lights;
    std::vector<bench::raw_bullet::Box> bullet_objects;
};

void BM_LightSearch_SortAndSweep(benchmark::State& state) {
    Level level;
    culling_manager::BoxPairFinder finder;
    std::vector<BoxPair> pairs;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        level.move(++frame);
        state.ResumeTiming();
        pairs.clear();
        finder.find_pairs(std::span<const Record>(level.objects), std::span<const Record>(level.lights), pairs);
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(object_count));
}
BENCHMARK(BM_LightSearch_SortAndSweep)->Unit(benchmark::kMicrosecond);

void BM_LightSearch_BulletDbvt(benchmark::State& state) {
    Level level;
    bench::raw_bullet::PairScene scene(level.bullet_lights.data(), light_count, level.bullet_objects.data(),
                                       object_count);
    std::size_t pairs = scene.update(level.bullet_lights.data(), level.bullet_objects.data());
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        level.move(++frame);
        state.ResumeTiming();
        pairs = scene.update(level.bullet_lights.data(), level.bullet_objects.data());
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(object_count));
}
BENCHMARK(BM_LightSearch_BulletDbvt)->Unit(benchmark::kMicrosecond);

}  // namespace
