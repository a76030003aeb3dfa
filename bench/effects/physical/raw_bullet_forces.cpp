#include "raw_bullet_forces.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench_forces {

namespace {
constexpr float metres = 0.01f;
// What the World's bodies get without settings of their own: boxes grown
// by the collision radius (1 cm), linear and angular damping 0.1,
// friction 0.5 and restitution 0.4; Bullet's solver and sleeping as they
// come, as the World leaves them.
constexpr float radius = 1.0f * metres;
constexpr float damping = 0.1f;
constexpr float friction = 0.5f;
constexpr float restitution = 0.4f;

// The half width of the World bench's ground (cm) for `count` crates.
float ground_half(int count) { return crate_spacing * (std::ceil(std::sqrt(static_cast<float>(count))) + 1.0f); }
}

void crate_position(int index, int count, float& x, float& y, float& z) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    const float extent = 0.5f * crate_spacing * static_cast<float>(side - 1);
    x = crate_spacing * static_cast<float>(index % side) - extent;
    y = crate_spacing * static_cast<float>(index / side) - extent;
    z = crate_half;
}

struct ForcedCrates::Parts {
    explicit Parts(int count)
        : ground_shape(btVector3(ground_half(count) * metres + radius, ground_half(count) * metres + radius,
                                 0.1f + radius)),
          box(btVector3(h + radius, h + radius, h + radius)) {
        world.setGravity(btVector3(0, 0, -9.82f));
        btRigidBody::btRigidBodyConstructionInfo ground_info(0, nullptr, &ground_shape);
        ground_info.m_startWorldTransform.setOrigin(btVector3(0, 0, -0.1f));
        ground_info.m_friction = friction;
        ground_info.m_restitution = restitution;
        ground = std::make_unique<btRigidBody>(ground_info);
        world.addRigidBody(ground.get());
        const float i = crate_mass / 3.0f * 2.0f * (h + radius) * (h + radius);
        for (int n = 0; n < count; ++n) {
            btRigidBody::btRigidBodyConstructionInfo info(crate_mass, nullptr, &box, btVector3(i, i, i));
            float x, y, z;
            crate_position(n, count, x, y, z);
            info.m_startWorldTransform.setOrigin(btVector3(x, y, z) * metres);
            info.m_linearDamping = damping;
            info.m_angularDamping = damping;
            info.m_friction = friction;
            info.m_restitution = restitution;
            crates.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(crates.back().get());
        }
    }
    ~Parts() {
        for (const auto& crate : crates) world.removeRigidBody(crate.get());
        world.removeRigidBody(ground.get());
    }

    static constexpr float h = crate_half * metres;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape ground_shape;
    btBoxShape box;
    std::unique_ptr<btRigidBody> ground;
    std::vector<std::unique_ptr<btRigidBody>> crates;
};

ForcedCrates::ForcedCrates(int count) : parts_(std::make_unique<Parts>(count)) {}
ForcedCrates::~ForcedCrates() = default;

void ForcedCrates::push_and_step(float pusher, float vx, float vy, float vz, float radius, float dt) {
    const btVector3 velocity = btVector3(vx, vy, vz) * metres;
    const float reach = radius * metres;
    for (const auto& crate : parts_->crates) {
        if (crate->getCenterOfMassPosition().length2() > reach * reach) continue;
        crate->applyCentralImpulse(velocity * (2.0f * crate_mass * pusher / (crate_mass + pusher)));
        crate->activate();
    }
    parts_->world.stepSimulation(dt, 0, dt);
}

void ForcedCrates::damp_and_step(float vx, float vy, float vz, float time, float limit, float dt) {
    const btVector3 goal = btVector3(vx, vy, vz) * metres;
    const float bound = limit * metres;
    for (const auto& crate : parts_->crates) {
        btVector3 wanted = (goal - crate->getLinearVelocity()) / (time / 2.0f);
        const float length = wanted.length();
        if (length > bound) wanted *= bound / length;
        crate->applyCentralForce(wanted * crate_mass);
        crate->activate();
    }
    parts_->world.stepSimulation(dt, 0, dt);
}

void ForcedCrates::float_and_step(float level, float density, float dt) {
    constexpr float h = Parts::h;
    const float top = level * metres;
    // Lift per metre of depth, and a damper near critical for it.
    const float lift = density * 9.82f * 4.0f * h * h;
    const float damper = 2.0f * std::sqrt(lift * crate_mass);
    for (const auto& crate : parts_->crates) {
        const float depth = std::clamp(top - (crate->getCenterOfMassPosition().z() - h), 0.0f, 2.0f * h);
        crate->applyCentralForce(btVector3(0, 0, lift * depth - damper * crate->getLinearVelocity().z()));
        crate->activate();
    }
    parts_->world.stepSimulation(dt, 0, dt);
}

double ForcedCrates::mean_height() const {
    double sum = 0.0;
    for (const auto& crate : parts_->crates) sum += crate->getCenterOfMassPosition().z();
    return sum / static_cast<double>(parts_->crates.size()) / metres;
}

}  // namespace bench_forces
