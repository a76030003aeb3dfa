#include "raw_bullet_effects.h"

#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

namespace bench::raw_bullet {

struct SoftCloth::Parts {
    btSoftBodyWorldInfo info;
    std::unique_ptr<btSoftBody> body;
};

SoftCloth::SoftCloth(const std::vector<float>& points, const std::vector<float>& masses,
                     const std::vector<std::int32_t>& links)
    : parts_(std::make_unique<Parts>()) {
    const int count = static_cast<int>(masses.size());
    std::vector<btVector3> nodes;
    for (int i = 0; i < count; ++i) nodes.emplace_back(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    parts_->body = std::make_unique<btSoftBody>(&parts_->info, count, nodes.data(), masses.data());
    for (std::size_t l = 0; l + 1 < links.size(); l += 2) parts_->body->appendLink(links[l], links[l + 1]);
    parts_->body->m_cfg.piterations = 1;
    parts_->body->m_cfg.viterations = 0;
    parts_->body->m_cfg.diterations = 0;
    parts_->body->m_cfg.kDP = 0;
}

SoftCloth::~SoftCloth() = default;

double SoftCloth::step(int steps, float seconds, float gz) {
    btSoftBody& body = *parts_->body;
    parts_->info.m_gravity = btVector3(0, 0, gz);
    for (int s = 0; s < steps; ++s) {
        // What btSoftRigidDynamicsWorld does per soft body and step, without collisions.
        body.predictMotion(seconds);
        body.solveConstraints();
        body.integrateMotion();
    }
    double sum = 0;
    for (int i = 0; i < body.m_nodes.size(); ++i) sum += body.m_nodes[i].m_x.z();
    return sum;
}

struct World {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    ~World() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }
    void add_kinematic(btCollisionShape* shape, const btVector3& at) {
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape);
        info.m_startWorldTransform.setOrigin(at);
        auto body = std::make_unique<btRigidBody>(info);
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body.get());
        bodies.push_back(std::move(body));
    }
};

struct MirrorScene::Parts {
    std::vector<std::unique_ptr<btSphereShape>> shapes;
    World source;
    World mirrors;
};

MirrorScene::MirrorScene(const std::vector<float>& positions, float radius) : parts_(std::make_unique<Parts>()) {
    for (std::size_t i = 0; i + 2 < positions.size(); i += 3) {
        parts_->shapes.push_back(std::make_unique<btSphereShape>(radius));
        const btVector3 at(positions[i], positions[i + 1], positions[i + 2]);
        parts_->source.add_kinematic(parts_->shapes.back().get(), at);
        parts_->mirrors.add_kinematic(parts_->shapes.back().get(), at);
    }
}

MirrorScene::~MirrorScene() = default;

void MirrorScene::follow_and_step(float seconds) {
    auto& sources = parts_->source.bodies;
    auto& copies = parts_->mirrors.bodies;
    for (std::size_t i = 0; i < copies.size(); ++i) copies[i]->setWorldTransform(sources[i]->getWorldTransform());
    parts_->mirrors.world.stepSimulation(seconds, 8, 1.0f / 60.0f);
}

struct DroppedSpheres::Parts {
    World world;
    btBoxShape floor{btVector3(50, 50, 1)};
    btSphereShape sphere{1.0f};
};

DroppedSpheres::DroppedSpheres(const std::vector<float>& positions, float radius)
    : parts_(std::make_unique<Parts>()) {
    parts_->sphere.setUnscaledRadius(radius);
    parts_->world.world.setGravity(btVector3(0, 0, -9.81f));
    parts_->world.add_kinematic(&parts_->floor, btVector3(0, 0, -1));
    // The particle world's material on the spheres and a neutral floor, as
    // the kit combines them (the larger of the two).
    parts_->world.bodies.back()->setRestitution(1.0f);
    parts_->world.bodies.back()->setFriction(1.0f);
    for (std::size_t i = 0; i + 2 < positions.size(); i += 3) {
        btVector3 inertia;
        parts_->sphere.calculateLocalInertia(1.0f, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &parts_->sphere, inertia);
        info.m_startWorldTransform.setOrigin(btVector3(positions[i], positions[i + 1], positions[i + 2]));
        info.m_angularDamping = 0.05f;
        info.m_restitution = 0.5f;
        info.m_friction = 0.5f;
        auto body = std::make_unique<btRigidBody>(info);
        parts_->world.world.addRigidBody(body.get());
        parts_->world.bodies.push_back(std::move(body));
    }
}

DroppedSpheres::~DroppedSpheres() = default;

float DroppedSpheres::step(float seconds) {
    parts_->world.world.stepSimulation(seconds, 8, 1.0f / 60.0f);
    return parts_->world.bodies[1]->getWorldTransform().getOrigin().z();
}

}  // namespace bench::raw_bullet
