// 100,000 ray casts against 1,000 fixed boxes: through the engine
// (RaycastParameters::cast with its acceptance rules, bodies made from a
// body description), through the kit layer alone (World::cast_ray with a
// closest-hit collector, no filter), and the same scene and rays straight
// on Bullet. Each variant answers the mean hit fraction, which must agree
// (Bullet's default ray test, the last yardstick, differs slightly).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/body_description.h"
#include "physics/body_template_database.h"
#include "physics/havok_base_system.h"
#include "physics/physic.h"
#include "physics/physics_world.h"
#include "physics/raycast.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "raw_bullet_raycasts.h"
#include "render/model/model.h"
#include "xml/xml_parser.h"

namespace {

constexpr int box_count = 1000;
constexpr int ray_count = 100000;
constexpr float half_extent = 0.4f;  // metres
constexpr float spacing = 3.0f;

// A 10 x 10 x 10 grid of box centres, metres.
std::vector<float> box_centres() {
    std::vector<float> centres;
    for (int n = 0; n < box_count; ++n) {
        centres.push_back(static_cast<float>(n % 10) * spacing);
        centres.push_back(static_cast<float>((n / 10) % 10) * spacing);
        centres.push_back(static_cast<float>(n / 100) * spacing);
    }
    return centres;
}

// Rays from above the grid to below it, slanted; about half of them strike
// a box. The same rays for every run.
std::vector<bench::raw_bullet::Ray> rays() {
    std::uint32_t seed = 12345u;
    auto next = [&seed](float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<bench::raw_bullet::Ray> made(ray_count);
    for (auto& ray : made) {
        ray.from[0] = next(-1.0f, 28.0f);
        ray.from[1] = next(-1.0f, 28.0f);
        ray.from[2] = 32.0f;
        ray.to[0] = ray.from[0] + next(-4.0f, 4.0f);
        ray.to[1] = ray.from[1] + next(-4.0f, 4.0f);
        ray.to[2] = -3.0f;
    }
    return made;
}

void raw_bullet_raycasts(benchmark::State& state, bool gjk) {
    const std::vector<float> centres = box_centres();
    const std::vector<bench::raw_bullet::Ray> cast = rays();
    bench::raw_bullet::RaycastScene scene(centres.data(), box_count, half_extent);
    double sum = 0.0;
    for (auto _ : state) sum = scene.cast(cast.data(), ray_count, gjk);
    state.counters["mean_fraction"] = sum / ray_count;
}

// The same casts as the kit's.
void BM_RaycastsRawBullet(benchmark::State& state) { raw_bullet_raycasts(state, true); }

// Bullet's default ray test, which misses a face when the ray starts within
// the shape's margin of it: the price of the kit's choice.
void BM_RaycastsRawBulletDefault(benchmark::State& state) { raw_bullet_raycasts(state, false); }

// The closest hit, as Bullet's own callback keeps it.
class Closest final : public kvr::rigid_body::RayCollector {
public:
    void add_ray_hit(kvr::rigid_body::WorldObject&, const kvr::rigid_body::RayOutput& output) override {
        if (output.fraction < early_out_fraction) early_out_fraction = output.fraction;
    }
};

void BM_RaycastsKit(benchmark::State& state) {
    using namespace kvr::rigid_body;
    kvr::init_havok_base_system();
    kvr::install_custom_havok_error();
    const std::vector<float> centres = box_centres();
    const std::vector<bench::raw_bullet::Ray> cast = rays();
    World* world = World::create({});
    BoxShape* box = BoxShape::create({half_extent, half_extent, half_extent, 0});
    std::vector<RigidBody*> bodies;
    for (int n = 0; n < box_count; ++n) {
        RigidBodyInfo info;
        info.shape = box;
        info.motion_type = MotionType::fixed;
        info.position = {centres[3 * n], centres[3 * n + 1], centres[3 * n + 2], 0};
        bodies.push_back(RigidBody::create(info));
        world->add_body(bodies.back());
    }
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const auto& ray : cast) {
            RayInput input;
            input.from = {ray.from[0], ray.from[1], ray.from[2], 0};
            input.to = {ray.to[0], ray.to[1], ray.to[2], 0};
            Closest closest;
            world->cast_ray(input, closest);
            sum += closest.early_out_fraction;
        }
    }
    state.counters["mean_fraction"] = sum / ray_count;
    for (RigidBody* body : bodies) release(body);
    release(box);
    release(world);
    kvr::shutdown_havok_base_system();
}

void BM_RaycastsEngine(benchmark::State& state) {
    kvr::init_havok_base_system();
    kvr::install_custom_havok_error();
    {
        kvr::BodyTemplateDatabase database;
        const std::vector<float> centres = box_centres();
        const std::vector<bench::raw_bullet::Ray> metres = rays();
        // The boxes' model: the collision radius (1 unit) makes up the rest.
        kvr::Model box_model;
        box_model.set_name(kvr::script::idstring("box"));
        kvr::BoundingVolume volume;
        const float h = half_extent * 100.0f - 1.0f;
        volume.min = {-h, -h, -h};
        volume.max = {h, h, h};
        volume.flags = kvr::BoundingVolume::box_valid;
        box_model.set_bounding_volume(volume);
        kvr::XMLParser document;
        document.parse_memory(
            "<body name='box' fixed='true'><shape name='box' collision_type='box'/></body>");
        kvr::BodyDescriptionSet set;
        set.load_element(document.root, {{box_model.name(), &box_model}});

        kvr::PhysicsWorld world(kvr::PhysicsWorldSettings{});
        std::vector<std::unique_ptr<kvr::Object3D>> owners;
        std::vector<std::unique_ptr<kvr::Physic>> bodies;
        for (int n = 0; n < box_count; ++n) {
            auto& owner = owners.emplace_back(std::make_unique<kvr::Object3D>());
            owner->set_local_position(
                {centres[3 * n] * 100.0f, centres[3 * n + 1] * 100.0f, centres[3 * n + 2] * 100.0f});
            owner->update_world_transform();
            bodies.push_back(set[0].create(owner.get()));
            bodies.back()->set_in_world(true, false);
        }
        double sum = 0.0;
        for (auto _ : state) {
            sum = 0.0;
            kvr::RaycastHit hit;
            // As callers do: the parameters on the stack, engine units.
            for (const auto& r : metres) {
                kvr::RaycastParameters parameters;
                parameters.set_ray({r.from[0] * 100.0f, r.from[1] * 100.0f, r.from[2] * 100.0f},
                                   {r.to[0] * 100.0f, r.to[1] * 100.0f, r.to[2] * 100.0f});
                parameters.cast(hit);
                sum += hit.hit ? hit.fraction : 1.0f;
            }
        }
        state.counters["mean_fraction"] = sum / ray_count;
        bodies.clear();
    }
    kvr::shutdown_havok_base_system();
}

// Run with --benchmark_enable_random_interleaving=true, so that a slower
// phase of the machine does not fall on one variant only.
BENCHMARK(BM_RaycastsRawBullet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RaycastsRawBulletDefault)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RaycastsKit)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RaycastsEngine)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
