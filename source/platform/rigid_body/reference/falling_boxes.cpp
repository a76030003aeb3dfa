#include "platform/rigid_body/reference/falling_boxes.h"

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace kvr::rigid_body::reference {

void box_position(int index, float& x, float& y, float& z) {
    x = static_cast<float>(index % 10) * box_spacing;
    y = static_cast<float>((index / 10) % 10) * box_spacing;
    z = 1.0f + static_cast<float>(index / 100) * box_spacing;
}

double falling_boxes(int boxes, int steps, float dt) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, -9.82f));

    btStaticPlaneShape plane(btVector3(0, 0, 1), 0);
    btRigidBody::btRigidBodyConstructionInfo ground_info(0, nullptr, &plane);
    ground_info.m_restitution = 0.4f;
    btRigidBody ground(ground_info);
    ground.setCollisionFlags(ground.getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    world.addRigidBody(&ground);

    btBoxShape box(btVector3(box_half_extent, box_half_extent, box_half_extent));
    // As the kit's mass properties compute it, to the bit, so both runs
    // simulate the same scene.
    const float i = box_mass / 3.0f * (box_half_extent * box_half_extent + box_half_extent * box_half_extent);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int n = 0; n < boxes; ++n) {
        btRigidBody::btRigidBodyConstructionInfo info(box_mass, nullptr, &box, btVector3(i, i, i));
        float x, y, z;
        box_position(n, x, y, z);
        info.m_startWorldTransform.setOrigin(btVector3(x, y, z));
        info.m_angularDamping = 0.05f;
        info.m_restitution = 0.4f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    for (int s = 0; s < steps; ++s) world.stepSimulation(dt, 0, dt);
    double heights = 0.0;
    for (const auto& body : bodies) {
        heights += body->getWorldTransform().getOrigin().z();
        world.removeRigidBody(body.get());
    }
    world.removeRigidBody(&ground);
    return heights;
}

}  // namespace kvr::rigid_body::reference
