#include "platform/rigid_body/reference/joint_chains.h"

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace kvr::rigid_body::reference {

void chain_anchor(int chain, float& x, float& y, float& z) {
    x = static_cast<float>(chain % 32) * chain_spacing;
    y = static_cast<float>(chain / 32) * chain_spacing;
    z = chain_height;
}

double joint_chains(int chains, int links, int steps, float dt) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, 0, -9.82f));

    const float h = link_half_extent;
    btBoxShape box(btVector3(h, h, h));
    const float i = link_mass / 3.0f * (h * h + h * h);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;
    for (int c = 0; c < chains; ++c) {
        float x, y, z;
        chain_anchor(c, x, y, z);
        btRigidBody* previous = &btTypedConstraint::getFixedBody();
        for (int k = 0; k < links; ++k) {
            btRigidBody::btRigidBodyConstructionInfo info(link_mass, nullptr, &box, btVector3(i, i, i));
            info.m_startWorldTransform.setOrigin(
                btVector3(x + link_spacing * static_cast<float>(k + 1), y, z));
            info.m_angularDamping = 0.05f;
            info.m_restitution = 0.4f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            btRigidBody* link = bodies.back().get();
            world.addRigidBody(link);
            // The joint's frame in the world: at the pivot; the hinge's z
            // along y, the ragdoll's twist (x) along the chain.
            const btVector3 pivot(x + link_spacing * (static_cast<float>(k) + 0.5f), y, z);
            btTransform frame;
            frame.setOrigin(pivot);
            btTypedConstraint* joint = nullptr;
            if (c % 2 == 0) {
                frame.setBasis(btMatrix3x3(1, 0, 0, 0, 0, 1, 0, -1, 0));
                auto* hinge =
                    new btHingeConstraint(*previous, *link, previous->getWorldTransform().inverse() * frame,
                                          link->getWorldTransform().inverse() * frame);
                hinge->setLimit(-hinge_limit, hinge_limit);
                joint = hinge;
            } else {
                frame.setBasis(btMatrix3x3::getIdentity());
                auto* ragdoll = new btConeTwistConstraint(*previous, *link,
                                                          previous->getWorldTransform().inverse() * frame,
                                                          link->getWorldTransform().inverse() * frame);
                ragdoll->setLimit(plane_limit < cone_limit ? plane_limit : cone_limit, cone_limit,
                                  twist_limit);
                joint = ragdoll;
            }
            joints.emplace_back(joint);
            world.addConstraint(joint, true);
            previous = link;
        }
    }
    for (int s = 0; s < steps; ++s) world.stepSimulation(dt, 0, dt);
    double heights = 0.0;
    for (const auto& joint : joints) world.removeConstraint(joint.get());
    for (const auto& body : bodies) {
        heights += body->getWorldTransform().getOrigin().z();
        world.removeRigidBody(body.get());
    }
    return heights;
}

}  // namespace kvr::rigid_body::reference
