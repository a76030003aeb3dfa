#include "raw_bullet_movers.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

namespace bench_movers {

namespace {

constexpr float metres = 0.01f;

}  // namespace

struct CharacterWorld::Parts {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghost_pairs;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::unique_ptr<btBoxShape> ground_shape;
    std::unique_ptr<btBoxShape> ramp_shape;
    std::unique_ptr<btRigidBody> ground;
    std::unique_ptr<btRigidBody> ramp;
    btCapsuleShapeZ capsule{mover_radius * metres, (mover_height - 2.0f * mover_radius) * metres};
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> characters;
};

CharacterWorld::CharacterWorld(int movers) : parts_(new Parts) {
    Parts& p = *parts_;
    p.broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&p.ghost_pairs);
    p.world.setGravity(btVector3(0, 0, -9.82f));
    const float width = static_cast<float>(movers) * lane_spacing * metres;

    p.ground_shape = std::make_unique<btBoxShape>(btVector3(30.0f, width, 0.5f));
    btRigidBody::btRigidBodyConstructionInfo ground_info(0, nullptr, p.ground_shape.get());
    ground_info.m_startWorldTransform.setOrigin(btVector3(0, 0, -0.5f));
    p.ground = std::make_unique<btRigidBody>(ground_info);
    p.world.addRigidBody(p.ground.get());

    // The ramp's top rises along +x from (ramp_start, y, 0).
    const float a = ramp_degrees * 0.017453292f;
    const btVector3 up(-std::sin(a), 0, std::cos(a));
    const btVector3 along(std::cos(a), 0, std::sin(a));
    p.ramp_shape = std::make_unique<btBoxShape>(
        btVector3(ramp_half_length * metres, width, ramp_half_thickness * metres));
    btRigidBody::btRigidBodyConstructionInfo ramp_info(0, nullptr, p.ramp_shape.get());
    ramp_info.m_startWorldTransform.setOrigin(btVector3(ramp_start * metres, 0, 0) -
                                              up * (ramp_half_thickness * metres) +
                                              along * (ramp_half_length * metres));
    ramp_info.m_startWorldTransform.setRotation(btQuaternion(btVector3(0, 1, 0), -a));
    p.ramp = std::make_unique<btRigidBody>(ramp_info);
    p.world.addRigidBody(p.ramp.get());

    for (int n = 0; n < movers; ++n) {
        auto ghost = std::make_unique<btPairCachingGhostObject>();
        btTransform start;
        start.setIdentity();
        start.setOrigin(btVector3(0, static_cast<float>(n) * lane_spacing * metres,
                                  (0.1f + mover_height * 0.5f) * metres));
        ghost->setWorldTransform(start);
        ghost->setCollisionShape(&p.capsule);
        ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        auto character = std::make_unique<btKinematicCharacterController>(ghost.get(), &p.capsule, 0.35f,
                                                                          btVector3(0, 0, 1));
        character->setGravity(btVector3(0, 0, -9.82f));
        character->setMaxSlope(btRadians(45.0f));
        p.world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                   btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
        p.world.addAction(character.get());
        p.ghosts.push_back(std::move(ghost));
        p.characters.push_back(std::move(character));
    }
}

CharacterWorld::~CharacterWorld() {
    Parts& p = *parts_;
    for (auto& character : p.characters) p.world.removeAction(character.get());
    for (auto& ghost : p.ghosts) p.world.removeCollisionObject(ghost.get());
    p.world.removeRigidBody(p.ramp.get());
    p.world.removeRigidBody(p.ground.get());
    delete parts_;
}

void CharacterWorld::step(float dt) {
    Parts& p = *parts_;
    const btVector3 walk(walk_speed * metres * dt, 0, 0);
    for (auto& character : p.characters) character->setWalkDirection(walk);
    p.world.stepSimulation(dt, 0, dt);
}

double CharacterWorld::mean_feet() const {
    double sum = 0.0;
    for (const auto& ghost : parts_->ghosts) sum += ghost->getWorldTransform().getOrigin().z() / metres;
    return sum / static_cast<double>(parts_->ghosts.size()) - mover_height * 0.5f;
}

}  // namespace bench_movers
