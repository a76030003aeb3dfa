// 1,000 boxes falling on a plane for 600 steps of 1/60 s: through the kit
// layer (mass properties from the physics code, bodies and world of
// platform/rigid_body) against the same scene written straight on Bullet.
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/havok_base_system.h"
#include "physics/mass_properties.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "platform/rigid_body/reference/falling_boxes.h"

namespace {

using namespace kvr::rigid_body;
namespace reference = kvr::rigid_body::reference;

constexpr int box_count = 1000;
constexpr int step_count = 600;
constexpr float dt = 1.0f / 60.0f;

double kit_falling_boxes() {
    World* world = World::create({});
    PlaneShape* plane = PlaneShape::create({0, 0, 1, 0}, 0.0f);
    RigidBodyInfo ground_info;
    ground_info.shape = plane;
    ground_info.motion_type = MotionType::fixed;
    RigidBody* ground = RigidBody::create(ground_info);
    world->add_body(ground);
    const float h = reference::box_half_extent;
    BoxShape* box = BoxShape::create({h, h, h, 0});
    kvr::MassProperties mass;
    kvr::MassProperties::of_box(box->half_extents(), reference::box_mass, mass);
    std::vector<RigidBody*> bodies;
    for (int n = 0; n < box_count; ++n) {
        RigidBodyInfo info;
        info.shape = box;
        reference::box_position(n, info.position.x, info.position.y, info.position.z);
        info.mass = mass.mass;
        info.center_of_mass = mass.center;
        for (int r = 0; r < 3; ++r) info.inertia[r] = mass.inertia[r];
        bodies.push_back(RigidBody::create(info));
        world->add_body(bodies.back());
    }
    for (int s = 0; s < step_count; ++s) world->step(dt);
    double heights = 0.0;
    for (RigidBody* body : bodies) {
        heights += body->position().z;
        release(body);
    }
    release(ground);
    release(box);
    release(plane);
    release(world);
    return heights;
}

void BM_FallingBoxesKit(benchmark::State& state) {
    kvr::init_havok_base_system();
    kvr::install_custom_havok_error();
    double heights = 0.0;
    for (auto _ : state) heights = kit_falling_boxes();
    state.counters["mean_height"] = heights / box_count;
    kvr::shutdown_havok_base_system();
}

void BM_FallingBoxesRawBullet(benchmark::State& state) {
    double heights = 0.0;
    for (auto _ : state) heights = reference::falling_boxes(box_count, step_count, dt);
    state.counters["mean_height"] = heights / box_count;
}

BENCHMARK(BM_FallingBoxesRawBullet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FallingBoxesKit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
