// One culling visit of a scene: 1,000, 10,000 and 100,000 records of
// boxed objects spread in and around a camera's view, each tested against
// the frustum and against 6 occlusion volumes, the visible ones drawn (a
// draw that does nothing). The cost of one record per visit should stay
// flat as the scene grows: one benchmark visits the three scenes by turns
// (100 visits of the small one, 10 of the middle one, 1 of the large one,
// the same records each), so that the load of a shared machine hits all
// alike, and reports the nanoseconds per record of each and the ratio of
// the largest scene's to the smallest's (the goal: at most 1.3). The time
// is the processor's (the visit runs on this thread alone): on a loaded
// machine the wall clock also counts the time others ran.
// Meaningful in an optimised build.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "render/rendering_environment.h"
#include "render/viewport.h"
#include "scene/camera.h"
#include "scene/culling_manager.h"
#include "scene/occluder_manager.h"
#include "scene/renderable_object_3d.h"
#include "scene/scene_handlers.h"

namespace {

using kvr::Vector3;

class Prop final : public kvr::RenderableObject3D {
public:
    explicit Prop(Vector3 at) {
        volume_.min = {-20, -20, -20};
        volume_.max = {20, 20, 20};
        volume_.radius = 34.7f;
        volume_.flags = kvr::BoundingVolume::box_valid | kvr::BoundingVolume::sphere_valid;
        set_local_position(at);
        apply_animation();
    }
    const kvr::BoundingVolume& bounding_volume() const override { return volume_; }
    void render(kvr::RenderDevice* /*device*/) override { ++draws; }
    int draws = 0;

private:
    kvr::BoundingVolume volume_;
};

class View final : public kvr::ViewPort {
public:
    kvr::Camera* camera() override { return nullptr; }
};

// A wall-like volume: points behind the plane y = depth within |x - x0| <=
// 200 and |z| <= 200 (five planes).
kvr::occluder::Volume wall(float x0, float depth) {
    return {{{0, -1, 0}, -depth},
            {{1, 0, 0}, x0 + 200},
            {{-1, 0, 0}, -(x0 - 200)},
            {{0, 0, 1}, 200},
            {{0, 0, -1}, 200}};
}

// A scene of `count` props under one group.
struct Scene {
    explicit Scene(std::size_t count) {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> x(-15000.0f, 15000.0f);
        std::uniform_real_distribution<float> y(-5000.0f, 20000.0f);
        std::uniform_real_distribution<float> z(-1000.0f, 1000.0f);
        for (std::size_t i = 0; i < count; ++i)
            props.push_back(std::make_unique<Prop>(Vector3{x(random), y(random), z(random)}));
        group.reset(manager.create_group(nullptr, 1, true));
        for (auto& prop : props) group->add_object(prop.get());
    }
    // The group leaves the manager before either goes.
    ~Scene() { group.reset(); }
    std::vector<std::unique_ptr<Prop>> props;
    culling_manager::CullingManager manager;
    std::unique_ptr<culling_manager::Group> group;
};

void BM_CullingVisit(benchmark::State& state) {
    kvr::scene_handlers().viewport_kinds = [](const std::string&) {
        return std::vector<std::uint32_t>{kvr::ViewPort::class_id};
    };
    View view;
    kvr::RenderingEnvironment environment;
    kvr::Camera camera;
    camera.set_far_range(20000.0f);
    kvr::Matrix4 look;  // along +y, z up
    look.m[1][1] = 0;
    look.m[1][2] = 1;
    look.m[2][1] = -1;
    look.m[2][2] = 0;
    camera.set_local_transform(look);
    camera.apply_animation();
    kvr::OccluderManager occluders;
    std::vector<kvr::occluder::Volume> volumes;
    for (int v = 0; v < 6; ++v) volumes.push_back(wall(-2500.0f + 1000.0f * static_cast<float>(v), 3000.0f));
    occluders.set_volumes(volumes);
    environment.camera = &camera;
    environment.viewport = &view;
    environment.occluder_manager = &occluders;

    constexpr std::size_t sizes[] = {1000, 10000, 100000};
    std::vector<std::unique_ptr<Scene>> scenes;
    for (std::size_t count : sizes) scenes.push_back(std::make_unique<Scene>(count));
    double seconds[3] = {};
    std::size_t turn = 0;
    for (auto _ : state) {
        double total = 0;
        // Each scene once a round; the one to start rotates.
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t s = (turn + k) % 3;
            const std::size_t visits = sizes[2] / sizes[s];
            const std::clock_t begin = std::clock();
            for (std::size_t v = 0; v < visits; ++v) scenes[s]->manager.render(nullptr, &camera, 0, false);
            const double took = static_cast<double>(std::clock() - begin) / CLOCKS_PER_SEC;
            seconds[s] += took;
            total += took;
        }
        ++turn;
        state.SetIterationTime(total);
    }
    const double records = static_cast<double>(state.iterations()) * static_cast<double>(sizes[2]);
    state.counters["ns_1k"] = 1e9 * seconds[0] / records;
    state.counters["ns_10k"] = 1e9 * seconds[1] / records;
    state.counters["ns_100k"] = 1e9 * seconds[2] / records;
    state.counters["ratio"] = seconds[0] > 0 ? seconds[2] / seconds[0] : 0.0;
    int drawn = 0;
    for (auto& prop : scenes[2]->props) drawn += prop->draws;
    state.counters["drawn_share"] = static_cast<double>(drawn) / records;
    state.SetItemsProcessed(state.iterations() * 3 * static_cast<std::int64_t>(sizes[2]));
    scenes.clear();
    kvr::scene_handlers().viewport_kinds = nullptr;
}
BENCHMARK(BM_CullingVisit)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
