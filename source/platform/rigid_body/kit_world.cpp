#include "platform/rigid_body/kit_world.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cstring>

#include "platform/rigid_body/bullet_convert.h"
#include "platform/rigid_body/kit_shapes.h"

namespace kvr::rigid_body {

namespace {

btTransform load_transform(const float (&stored)[16]) {
    btTransform t;
    t.setFromOpenGLMatrix(stored);
    return t;
}

void store_transform(const btTransform& t, float (&stored)[16]) { t.getOpenGLMatrix(stored); }

RigidBody* rejected(const char* message) {
    report_error(0x5a3e0002, message, __FILE__, __LINE__);
    return nullptr;
}

bool usable_inertia(const btMatrix3x3& inertia) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(inertia[r][c])) return false;
        }
    }
    // Sylvester's test for a positive definite tensor.
    const btScalar a = inertia[0][0];
    const btScalar minor = inertia[0][0] * inertia[1][1] - inertia[0][1] * inertia[1][0];
    return a > 0.0f && minor > 0.0f && inertia.determinant() > 0.0f;
}

}  // namespace

struct World::Parts {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};

    // Bullet's types declare aligned operator new; so does this holder.
    static void* operator new(std::size_t bytes) { return btAlignedAlloc(bytes, 16); }
    static void operator delete(void* block) { btAlignedFree(block); }
};

RigidBody* RigidBody::create(const RigidBodyInfo& info) {
    if (info.shape == nullptr || info.shape->native() == nullptr) return rejected("Rigid body without a shape");
    if (!finite(info.position) || !std::isfinite(info.rotation.x) || !std::isfinite(info.rotation.y) ||
        !std::isfinite(info.rotation.z) || !std::isfinite(info.rotation.w))
        return rejected("Rigid body placement not finite");

    btVector3 local_inertia(0, 0, 0);
    btTransform principal;
    principal.setIdentity();
    float mass = 0.0f;
    if (info.motion_type == MotionType::dynamic) {
        btMatrix3x3 inertia(info.inertia[0].x, info.inertia[0].y, info.inertia[0].z, info.inertia[1].x,
                            info.inertia[1].y, info.inertia[1].z, info.inertia[2].x, info.inertia[2].y,
                            info.inertia[2].z);
        if (!(std::isfinite(info.mass) && info.mass > 0.0f) || !finite(info.center_of_mass) ||
            !usable_inertia(inertia))
            return rejected("Mass properties not valid to create rigid body");
        // Bullet's body frame is the principal frame at the centre of mass.
        btMatrix3x3 axes;
        inertia.diagonalize(axes, 1e-9f, 32);
        if (axes.determinant() < 0.0f) axes.setValue(-axes[0][0], axes[0][1], axes[0][2], -axes[1][0], axes[1][1],
                                                     axes[1][2], -axes[2][0], axes[2][1], axes[2][2]);
        local_inertia = btVector3(inertia[0][0], inertia[1][1], inertia[2][2]);
        principal.setBasis(axes);
        principal.setOrigin(to_bullet(info.center_of_mass));
        mass = info.mass;
    }

    auto* body = new RigidBody;
    body->shape_ = info.shape;
    info.shape->add_reference();
    body->motion_type_ = info.motion_type;
    body->mass_ = mass;
    btCollisionShape* shape = info.shape->native();
    const bool offset = !(principal.getOrigin().isZero() && principal.getBasis() == btMatrix3x3::getIdentity());
    if (offset) {
        auto* compound = new btCompoundShape(false, 1);
        compound->addChildShape(principal.inverse(), shape);
        body->placed_ = compound;
        shape = compound;
    }
    body->offset_ = offset;
    store_transform(principal, body->principal_);

    btRigidBody::btRigidBodyConstructionInfo construction(mass, nullptr, shape, local_inertia);
    construction.m_linearDamping = info.linear_damping;
    construction.m_angularDamping = info.angular_damping;
    construction.m_friction = info.friction;
    construction.m_restitution = info.restitution;
    btTransform origin(to_bullet(info.rotation).normalized(), to_bullet(info.position));
    construction.m_startWorldTransform = origin * principal;
    body->body_ = new btRigidBody(construction);
    body->body_->setUserPointer(body);
    if (info.motion_type == MotionType::keyframed) {
        body->body_->setCollisionFlags(body->body_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body->body_->setActivationState(DISABLE_DEACTIVATION);
    } else if (info.motion_type == MotionType::fixed) {
        body->body_->setCollisionFlags(body->body_->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    }
    return body;
}

RigidBody::~RigidBody() {
    delete body_;
    delete placed_;
    release(shape_);
}

Transform RigidBody::transform() const {
    btTransform t = body_->getWorldTransform();
    if (offset_) t = t * load_transform(principal_).inverse();
    return from_bullet(t);
}

Vector4 RigidBody::position() const { return transform().translation; }

Quaternion RigidBody::rotation() const {
    btTransform t = body_->getWorldTransform();
    if (offset_) t = t * load_transform(principal_).inverse();
    return from_bullet(t.getRotation());
}

void RigidBody::set_position_and_rotation(const Vector4& position, const Quaternion& rotation) {
    const btTransform origin(to_bullet(rotation).normalized(), to_bullet(position));
    const btTransform placed = offset_ ? origin * load_transform(principal_) : origin;
    body_->setWorldTransform(placed);
    body_->setInterpolationWorldTransform(placed);
    if (world_ != nullptr && body_->getBroadphaseHandle() != nullptr) world_->parts_->world.updateSingleAabb(body_);
}

Vector4 RigidBody::center_of_mass_world() const { return from_bullet(body_->getCenterOfMassPosition()); }
Vector4 RigidBody::linear_velocity() const { return from_bullet(body_->getLinearVelocity()); }
Vector4 RigidBody::angular_velocity() const { return from_bullet(body_->getAngularVelocity()); }

void RigidBody::set_linear_velocity(const Vector4& velocity) {
    body_->setLinearVelocity(to_bullet(velocity));
    activate();
}

void RigidBody::set_angular_velocity(const Vector4& velocity) {
    body_->setAngularVelocity(to_bullet(velocity));
    activate();
}

void RigidBody::apply_linear_impulse(const Vector4& impulse) {
    body_->applyCentralImpulse(to_bullet(impulse));
    activate();
}

bool RigidBody::is_active() const { return body_->isActive(); }

void RigidBody::activate() {
    if (motion_type_ == MotionType::dynamic) body_->activate(true);
}

World* World::create(const WorldInfo& info) {
    if (!finite(info.gravity)) {
        report_error(0x5a3e0003, "World gravity not finite", __FILE__, __LINE__);
        return nullptr;
    }
    auto* world = new World;
    world->parts_ = new Parts;
    world->parts_->world.setGravity(to_bullet(info.gravity));
    auto* empty = new btEmptyShape;
    struct EmptyShape final : Shape {
        explicit EmptyShape(btCollisionShape* native) : Shape(ShapeKind::empty) { set_native(native); }
    };
    Shape* shape = new EmptyShape(empty);
    RigidBodyInfo fixed;
    fixed.shape = shape;
    fixed.motion_type = MotionType::fixed;
    world->fixed_body_ = RigidBody::create(fixed);
    shape->remove_reference();
    return world;
}

World::~World() {
    while (!bodies_.empty()) remove_body(bodies_.back());
    delete parts_;
    release(fixed_body_);
}

void World::add_body(RigidBody* body) {
    if (body == nullptr || body->world_ == this) return;
    body->add_reference();
    if (body->world_ != nullptr) body->world_->remove_body(body);
    body->world_ = this;
    bodies_.push_back(body);
    parts_->world.addRigidBody(body->body_);
}

void World::remove_body(RigidBody* body) {
    if (body == nullptr || body->world_ != this) return;
    parts_->world.removeRigidBody(body->body_);
    bodies_.erase(std::find(bodies_.begin(), bodies_.end(), body));
    body->world_ = nullptr;
    body->remove_reference();
}

void World::step(float dt) {
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    parts_->world.stepSimulation(dt, 0, dt);
}

Vector4 World::gravity() const { return from_bullet(parts_->world.getGravity()); }

}  // namespace kvr::rigid_body
