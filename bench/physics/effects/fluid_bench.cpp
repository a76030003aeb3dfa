// Kit fluids of interacting particles poured onto a floor: 1,000 and
// 10,000 particles, stepped 1/60 s at a time; the rate counter is particle
// steps a second, so its inverse is the time per particle and step, which
// should stay flat from 1,000 to 10,000 (linear). And the fluid's
// neighbour search (a spatial hash rebuilt each step, then one radius
// query per particle) against nanoflann's k-d tree doing the same job:
// build, then every particle's radius search. The goal is at most 1.0
// times nanoflann; BM_NeighboursAgainstNanoflann times the two
// alternately and prints the ratio.
#include <benchmark/benchmark.h>

#include <nanoflann.hpp>

#include <cstdint>
#include <vector>

#include "physics/effects/effect_kit.h"
#include "platform/effect_physics/fluid_neighbours.h"
#include "support/paired.h"

namespace {

namespace kit = kvr::effect_kit;

// n points of a block 2 cm apart (the rest spacing), metres, from z = 0.1.
std::vector<kvr::Vector3> block(int n) {
    std::vector<kvr::Vector3> points;
    const int side = 25;
    for (int i = 0; i < n; ++i)
        points.push_back({0.02f * static_cast<float>(i % side), 0.02f * static_cast<float>(i / side % side),
                          0.1f + 0.02f * static_cast<float>(i / (side * side))});
    return points;
}

void BM_KitFluidStep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kit::Kit& effects = kit::installed_kit.get();
    kit::Sdk* sdk = effects.create_sdk(kit::sdk_version, nullptr, kit::HardwareDesc{});
    kit::Scene* scene = sdk->create_scene(kit::SceneDesc{});
    kit::ActorDesc floor;
    floor.global_pose.m[3][2] = -1.0f;
    floor.shapes.resize(1);
    floor.shapes[0].type = kit::box;
    floor.shapes[0].dimensions = {50, 50, 1};
    scene->create_actor(floor);
    const std::vector<kvr::Vector3> points = block(n);
    kit::FluidDesc desc;
    desc.max_particles = static_cast<std::uint32_t>(n);
    desc.particle_life = 1e6f;
    desc.initial = {static_cast<std::uint32_t>(n), points.data(), nullptr, nullptr};
    kit::Fluid* fluid = scene->create_fluid(desc);
    // Settled first: the measured steps are of a resting pool.
    for (int i = 0; i < 60; ++i) scene->simulate(1.0f / 60.0f);
    for (auto _ : state) scene->simulate(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * n);
    scene->release_fluid(fluid);
    effects.release_sdk(sdk);
}
BENCHMARK(BM_KitFluidStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

constexpr float kernel = 0.024f;

// Builds the grid over the points, then counts every point's neighbours.
struct GridSearch {
    const std::vector<kvr::Vector3>& points;
    kvr::platform::FluidNeighbours grid;
    std::uint64_t operator()() {
        grid.build(points.data(), static_cast<std::uint32_t>(points.size()), kernel);
        std::uint64_t found = 0;
        for (const kvr::Vector3& p : points) grid.for_each(points.data(), p, kernel, [&found](std::uint32_t, float) { ++found; });
        return found;
    }
};

void BM_FluidNeighbours(benchmark::State& state) {
    const std::vector<kvr::Vector3> points = block(static_cast<int>(state.range(0)));
    GridSearch search{points, {}};
    for (auto _ : state) benchmark::DoNotOptimize(search());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FluidNeighbours)->Arg(1000)->Arg(10000);

struct Cloud {
    const std::vector<kvr::Vector3>& points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(std::size_t i, std::size_t d) const {
        return d == 0 ? points[i].x : d == 1 ? points[i].y : points[i].z;
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3>;

// The same job on nanoflann's tree.
struct TreeSearch {
    const Cloud cloud;
    std::vector<std::pair<std::uint32_t, float>> matches;
    std::uint64_t operator()() {
        const nanoflann::SearchParams unsorted(32, 0.0f, false);
        Tree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        tree.buildIndex();
        std::uint64_t found = 0;
        for (const kvr::Vector3& p : cloud.points) {
            const float query[3] = {p.x, p.y, p.z};
            found += tree.radiusSearch(query, kernel * kernel, matches, unsorted);
        }
        return found;
    }
};

void BM_NanoflannNeighbours(benchmark::State& state) {
    const std::vector<kvr::Vector3> points = block(static_cast<int>(state.range(0)));
    TreeSearch search{Cloud{points}, {}};
    for (auto _ : state) benchmark::DoNotOptimize(search());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NanoflannNeighbours)->Arg(1000)->Arg(10000);

void BM_NeighboursAgainstNanoflann(benchmark::State& state) {
    const std::vector<kvr::Vector3> points = block(static_cast<int>(state.range(0)));
    GridSearch grid{points, {}};
    TreeSearch tree{Cloud{points}, {}};
    if (grid() != tree()) state.SkipWithError("the two searches found different neighbours");
    kvr::bench::time_alternately(
        state, 1, [&] { benchmark::DoNotOptimize(grid()); }, [&] { benchmark::DoNotOptimize(tree()); });
}
BENCHMARK(BM_NeighboursAgainstNanoflann)->Arg(1000)->Arg(10000);

}  // namespace
