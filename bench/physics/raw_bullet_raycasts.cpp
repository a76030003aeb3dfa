#include "raw_bullet_raycasts.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

namespace bench::raw_bullet {

struct RaycastScene::Parts {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::unique_ptr<btBoxShape> box;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

RaycastScene::RaycastScene(const float* centres, int count, float half_extent)
    : parts_(std::make_unique<Parts>()) {
    parts_->box = std::make_unique<btBoxShape>(btVector3(half_extent, half_extent, half_extent));
    for (int n = 0; n < count; ++n) {
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, parts_->box.get());
        info.m_startWorldTransform.setOrigin(
            btVector3(centres[3 * n], centres[3 * n + 1], centres[3 * n + 2]));
        parts_->bodies.push_back(std::make_unique<btRigidBody>(info));
        parts_->world.addRigidBody(parts_->bodies.back().get());
    }
}

RaycastScene::~RaycastScene() {
    for (const auto& body : parts_->bodies) parts_->world.removeRigidBody(body.get());
}

double RaycastScene::cast(const Ray* rays, int count, bool gjk) const {
    double sum = 0.0;
    for (int n = 0; n < count; ++n) {
        const btVector3 from(rays[n].from[0], rays[n].from[1], rays[n].from[2]);
        const btVector3 to(rays[n].to[0], rays[n].to[1], rays[n].to[2]);
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        if (gjk) closest.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        parts_->world.rayTest(from, to, closest);
        sum += closest.hasHit() ? closest.m_closestHitFraction : 1.0f;
    }
    return sum;
}

}  // namespace bench::raw_bullet
