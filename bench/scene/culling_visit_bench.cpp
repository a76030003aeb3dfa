// One culling visit of a scene: 1,000, 10,000 and 100,000 records of
// boxed objects spread in and around a camera's view, each tested against
// the frustum and against 6 occlusion volumes, the visible ones drawn (a
// draw that does nothing). Items are records: the time per item is the cost
// of one record per visit, which should stay flat as the scene grows.
// Meaningful in an optimised build.
#include <benchmark/benchmark.h>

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

void BM_CullingVisit(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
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

    std::mt19937 random(3);
    std::uniform_real_distribution<float> x(-15000.0f, 15000.0f);
    std::uniform_real_distribution<float> y(-5000.0f, 20000.0f);
    std::uniform_real_distribution<float> z(-1000.0f, 1000.0f);
    std::vector<std::unique_ptr<Prop>> props;
    for (std::size_t i = 0; i < count; ++i) props.push_back(std::make_unique<Prop>(Vector3{x(random), y(random), z(random)}));
    culling_manager::CullingManager manager;
    std::unique_ptr<culling_manager::Group> group(manager.create_group(nullptr, 1, true));
    for (auto& prop : props) group->add_object(prop.get());

    for (auto _ : state) manager.render(nullptr, &camera, 0, false);
    int drawn = 0;
    for (auto& prop : props) drawn += prop->draws;
    state.counters["drawn_share"] = static_cast<double>(drawn) / static_cast<double>(state.iterations() * count);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
    group.reset();
    kvr::scene_handlers().viewport_kinds = nullptr;
}
BENCHMARK(BM_CullingVisit)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
