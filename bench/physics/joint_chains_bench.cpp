// 1,000 chains of two boxes hanging from the world, half on limited hinges
// and half on ragdoll joints, stepped 600 times at 1/60 s: through the
// kit's joints (platform/rigid_body) and the same joints written straight
// on Bullet. mean_height shows both simulate the same scene.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "physics/havok_base_system.h"
#include "platform/rigid_body/kit_constraints.h"
#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_world.h"
#include "platform/rigid_body/reference/joint_chains.h"

namespace {

using namespace kvr::rigid_body;
namespace reference = kvr::rigid_body::reference;

constexpr int chain_count = 1000;
constexpr int link_count = 2;
constexpr int step_count = 600;
constexpr float dt = 1.0f / 60.0f;

double kit_joint_chains() {
    World* world = World::create({});
    const float h = reference::link_half_extent;
    BoxShape* box = BoxShape::create({h, h, h, 0});
    const float i = reference::link_mass / 3.0f * (h * h + h * h);
    std::vector<RigidBody*> bodies;
    std::vector<Constraint*> joints;
    RagdollLimits limits;
    limits.twist_min = -reference::twist_limit;
    limits.twist_max = reference::twist_limit;
    limits.plane_min_sine = std::sin(-reference::plane_limit);
    limits.plane_max_sine = std::sin(reference::plane_limit);
    limits.cone_cosine = std::cos(reference::cone_limit);
    for (int c = 0; c < chain_count; ++c) {
        float x, y, z;
        reference::chain_anchor(c, x, y, z);
        RigidBody* previous = world->fixed_body();
        for (int k = 0; k < link_count; ++k) {
            RigidBodyInfo info;
            info.shape = box;
            info.position = {x + reference::link_spacing * static_cast<float>(k + 1), y, z, 0};
            info.mass = reference::link_mass;
            info.inertia[0] = {i, 0, 0, 0};
            info.inertia[1] = {0, i, 0, 0};
            info.inertia[2] = {0, 0, i, 0};
            RigidBody* link = RigidBody::create(info);
            world->add_body(link);
            bodies.push_back(link);
            const Vector4 pivot{x + reference::link_spacing * (static_cast<float>(k) + 0.5f), y, z, 0};
            Constraint* joint =
                c % 2 == 0 ? Constraint::limited_hinge(previous, link, pivot, {0, 1, 0, 0},
                                                       -reference::hinge_limit, reference::hinge_limit, 0.0f)
                           : Constraint::ragdoll(previous, link, pivot, {1, 0, 0, 0}, {0, 1, 0, 0}, limits);
            world->add_constraint(joint);
            joints.push_back(joint);
            previous = link;
        }
    }
    for (int s = 0; s < step_count; ++s) world->step(dt);
    double heights = 0.0;
    for (Constraint* joint : joints) {
        world->remove_constraint(joint);
        release(joint);
    }
    for (RigidBody* body : bodies) {
        heights += body->position().z;
        world->remove_body(body);
        release(body);
    }
    release(box);
    release(world);
    return heights;
}

void BM_JointChainsKit(benchmark::State& state) {
    kvr::init_havok_base_system();
    kvr::install_custom_havok_error();
    double heights = 0.0;
    for (auto _ : state) heights = kit_joint_chains();
    state.counters["mean_height"] = heights / (chain_count * link_count);
    kvr::shutdown_havok_base_system();
}

void BM_JointChainsRawBullet(benchmark::State& state) {
    double heights = 0.0;
    for (auto _ : state) heights = reference::joint_chains(chain_count, link_count, step_count, dt);
    state.counters["mean_height"] = heights / (chain_count * link_count);
}

BENCHMARK(BM_JointChainsRawBullet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JointChainsKit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
