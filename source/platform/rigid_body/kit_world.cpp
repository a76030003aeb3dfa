#include "platform/rigid_body/kit_world.h"

#include "platform/rigid_body/kit_islands.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/rigid_body/bullet_convert.h"
#include "platform/rigid_body/kit_constraints.h"
#include "platform/rigid_body/kit_shapes.h"

namespace kvr::rigid_body {

namespace {

// A velocity, or what a push, force or torque adds to one, whose length is
// finite: the step takes lengths of velocities (Bullet's angular clamp among
// them), and a finite vector can still overflow there into a NaN.
bool usable(const btVector3& v) { return std::isfinite(v.length2()); }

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

// The downhill vector in the surface of the normal's vertical plane that
// turned up by 90 degrees gives the normal back: a height field's report.
Vector4 surface_vector(const Vector4& normal) {
    const float across = std::sqrt(normal.x * normal.x + normal.y * normal.y);
    if (across == 0.0f) return {1.0f, 0.0f, 0.0f, 0.0f};
    return {normal.x * normal.z / across, normal.y * normal.z / across, -across, 0.0f};
}

}  // namespace

// The world's filter, asked when the broadphase first pairs two objects.
struct FilterCallback final : btOverlapFilterCallback {
    const World* world = nullptr;

    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const bool groups = (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) != 0 &&
                            (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) != 0;
        const CollisionFilter* filter = world->collision_filter();
        if (!groups || filter == nullptr) return groups;
        const WorldObject* a = WorldObject::of(static_cast<const btCollisionObject*>(p0->m_clientObject));
        const WorldObject* b = WorldObject::of(static_cast<const btCollisionObject*>(p1->m_clientObject));
        if (a == nullptr || b == nullptr) return true;
        return filter->is_collision_enabled(*a, *b);
    }
};

// The index in 0 .. count - 1 for which is_it holds, searched outwards
// from `from` (clamped to the list); -1 when there is none.
template <class Test>
static int find_outwards(int count, int from, Test is_it) {
    from = std::clamp(from, 0, std::max(count - 1, 0));
    for (int step = 0; step <= std::max(from, count - 1 - from); ++step) {
        if (from + step < count && is_it(from + step)) return from + step;
        if (step > 0 && from - step >= 0 && is_it(from - step)) return from - step;
    }
    return -1;
}

// Reports the step's new contact points between collision detection and
// the solver, while the approach speeds are still those of the impact.
struct ReportingWorld final : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void solveConstraints(btContactSolverInfo& info) override {
        if (reporter != nullptr) (reporter->*report)();
        btDiscreteDynamicsWorld::solveConstraints(info);
    }
    // Bullet finds the body by a search from the front of its list, then
    // swaps it with the last: levels drop their bodies in runs (newest or
    // oldest first), and that search made clearing a level quadratic. The
    // search here goes outwards from where the last one left; the same
    // swap leaves the list as Bullet's would.
    void removeRigidBody(btRigidBody* body) override {
        btAlignedObjectArray<btRigidBody*>& list = m_nonStaticRigidBodies;
        const int at = find_outwards(list.size(), last_removed, [&](int i) { return list[i] == body; });
        if (at >= 0) {
            list.swap(at, list.size() - 1);
            list.pop_back();
            last_removed = at;
        }
        btCollisionWorld::removeCollisionObject(body);
    }
    int last_removed = 0;
    World* reporter = nullptr;
    void (World::*report)() = nullptr;
};

// Bullet's collision machinery. The configuration's pools of manifolds and
// algorithms are megabytes, made and touched page by page, and rebuilding
// them was much of a level load: a released world leaves its set, emptied,
// to the next world made.
struct CollisionParts {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;

    static void* operator new(std::size_t bytes) { return btAlignedAlloc(bytes, 16); }
    static void operator delete(void* block) { btAlignedFree(block); }
};

namespace {

// At most one set waits, its blocks holding their memory manager.
CollisionParts* spare_collision_parts = nullptr;

CollisionParts* take_collision_parts() {
    CollisionParts* const parts = std::exchange(spare_collision_parts, nullptr);
    return parts != nullptr ? parts : new CollisionParts;
}

// Kept only when nothing of its world is left in it: no proxy, pair or
// manifold. The broadphase then starts over as a new one would, its proxy
// numbers too (they order the pairs, and so the solver's work).
void leave_collision_parts(CollisionParts* parts) {
    btDbvtBroadphase& broadphase = parts->broadphase;
    btOverlappingPairCache& pairs = *broadphase.getOverlappingPairCache();
    const bool empty = broadphase.m_sets[0].m_leaves == 0 && broadphase.m_sets[1].m_leaves == 0 &&
                       pairs.getNumOverlappingPairs() == 0 && parts->dispatcher.getNumManifolds() == 0;
    if (!empty || spare_collision_parts != nullptr) {
        delete parts;
        return;
    }
    pairs.setOverlapFilterCallback(nullptr);
    broadphase.resetPool(&parts->dispatcher);
    spare_collision_parts = parts;
}

}  // namespace

void release_spare_collision_parts() { delete std::exchange(spare_collision_parts, nullptr); }

// A named namespace: World::Parts, which has linkage, holds a book.
namespace island_detail {

// The islands between two steps. A step leaves each dynamic body's Bullet
// island tag at its island's root (an index below the number of objects);
// a body that comes in since gets a tag of its own from the top of the int
// range down, and the merges since are a union-find over tags on top of
// Bullet's. The next step starts over from Bullet's tags.
struct IslandBook {
    static constexpr int top = std::numeric_limits<int>::max();
    // Each fresh tag's one body, tag top - i at i; null once it left.
    std::vector<RigidBody*> fresh;
    // Merges: a tag's parent towards its root, and each root's tags.
    std::unordered_map<int, int> parent;
    std::unordered_map<int, std::vector<int>> members;
    // The dynamic bodies of the step's tags, sorted by tag, made when first
    // asked for; a body that leaves is nulled.
    std::vector<std::pair<int, RigidBody*>> index;
    bool indexed = false;
    // What a body that comes in reaches, kept for the next.
    std::vector<btCollisionObject*> near;

    bool is_fresh(int tag) const {
        const std::int64_t at = std::int64_t{top} - tag;
        return at >= 0 && at < static_cast<std::int64_t>(fresh.size());
    }
    RigidBody*& fresh_body(int tag) { return fresh[static_cast<std::size_t>(std::int64_t{top} - tag)]; }
    int take_fresh(RigidBody* body) {
        fresh.push_back(body);
        return top - static_cast<int>(fresh.size() - 1);
    }

    int find(int tag) {
        int root = tag;
        for (auto up = parent.find(root); up != parent.end(); up = parent.find(root)) root = up->second;
        while (tag != root) {
            int& up = parent[tag];
            tag = std::exchange(up, root);
        }
        return root;
    }

    // The root of the two tags' joined island.
    int unite(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return a;
        members.try_emplace(a, std::vector<int>{a});
        members.try_emplace(b, std::vector<int>{b});
        // The smaller set moves.
        if (members[a].size() < members[b].size()) std::swap(a, b);
        std::vector<int>& kept = members[a];
        const std::vector<int>& moved = members[b];
        kept.insert(kept.end(), moved.begin(), moved.end());
        members.erase(b);
        parent[b] = a;
        return a;
    }

    void clear() {
        fresh.clear();
        if (!parent.empty()) parent.clear();
        if (!members.empty()) members.clear();
        indexed = false;
    }
};

int island_tag(const btCollisionObject& object) { return object.getIslandTag(); }

}  // namespace island_detail

using island_detail::island_tag;
using island_detail::IslandBook;

struct World::Parts {
    FilterCallback filter_callback;
    IslandBook islands;
    struct Leave {
        void operator()(CollisionParts* parts) const { leave_collision_parts(parts); }
    };
    // Outlives the world below, which takes its objects out on the way.
    std::unique_ptr<CollisionParts, Leave> collision{take_collision_parts()};
    btSequentialImpulseConstraintSolver solver;
    ReportingWorld world{&collision->dispatcher, &collision->broadphase, &solver, &collision->configuration};

    // Bullet's types declare aligned operator new; so does this holder.
    static void* operator new(std::size_t bytes) { return btAlignedAlloc(bytes, 16); }
    static void operator delete(void* block) { btAlignedFree(block); }
};

RigidBody* RigidBody::create(const RigidBodyInfo& info) {
    if (info.shape == nullptr || info.shape->native() == nullptr)
        return rejected("Rigid body without a shape");
    if (!finite(info.position) || !std::isfinite(info.rotation.x) || !std::isfinite(info.rotation.y) ||
        !std::isfinite(info.rotation.z) || !std::isfinite(info.rotation.w))
        return rejected("Rigid body placement not finite");

    btVector3 local_inertia(0, 0, 0);
    btTransform principal;
    principal.setIdentity();
    float mass = 0.0f;
    const btMatrix3x3 tensor(info.inertia[0].x, info.inertia[0].y, info.inertia[0].z, info.inertia[1].x,
                             info.inertia[1].y, info.inertia[1].z, info.inertia[2].x, info.inertia[2].y,
                             info.inertia[2].z);
    const bool usable =
        std::isfinite(info.mass) && info.mass > 0.0f && finite(info.center_of_mass) && usable_inertia(tensor);
    if (info.motion_type == MotionType::dynamic && !usable)
        return rejected("Mass properties not valid to create rigid body");
    // A keyframed or fixed body keeps usable mass properties for a later
    // switch to dynamic.
    if (usable) {
        btMatrix3x3 inertia = tensor;
        // Bullet's body frame is the principal frame at the centre of mass.
        btMatrix3x3 axes;
        inertia.diagonalize(axes, 1e-9f, 32);
        if (axes.determinant() < 0.0f)
            axes.setValue(-axes[0][0], axes[0][1], axes[0][2], -axes[1][0], axes[1][1], axes[1][2],
                          -axes[2][0], axes[2][1], axes[2][2]);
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
    for (int i = 0; i < 3; ++i) body->local_inertia_[i] = local_inertia[i];
    btCollisionShape* shape = info.shape->native();
    const bool offset =
        !(principal.getOrigin().isZero() && principal.getBasis() == btMatrix3x3::getIdentity());
    if (offset) {
        auto* compound = new btCompoundShape(false, 1);
        compound->addChildShape(principal.inverse(), shape);
        body->placed_ = compound;
        shape = compound;
    }
    body->offset_ = offset;
    store_transform(principal, body->principal_);

    const bool moving = info.motion_type == MotionType::dynamic;
    btRigidBody::btRigidBodyConstructionInfo construction(moving ? mass : 0.0f, nullptr, shape,
                                                          moving ? local_inertia : btVector3(0, 0, 0));
    construction.m_linearDamping = info.linear_damping;
    construction.m_angularDamping = info.angular_damping;
    construction.m_friction = info.friction;
    construction.m_restitution = info.restitution;
    btTransform origin(to_bullet(info.rotation).normalized(), to_bullet(info.position));
    construction.m_startWorldTransform = origin * principal;
    body->body_ = new btRigidBody(construction);
    body->body_->setUserPointer(static_cast<WorldObject*>(body));
    // Bullet asks its contact hook only for the bodies that want it.
    if (info.shape->welds())
        body->body_->setCollisionFlags(body->body_->getCollisionFlags() |
                                       btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (info.motion_type == MotionType::keyframed) {
        body->body_->setCollisionFlags(body->body_->getCollisionFlags() |
                                       btCollisionObject::CF_KINEMATIC_OBJECT);
        body->body_->setActivationState(DISABLE_DEACTIVATION);
    } else if (info.motion_type == MotionType::fixed) {
        body->body_->setCollisionFlags(body->body_->getCollisionFlags() |
                                       btCollisionObject::CF_STATIC_OBJECT);
    }
    return body;
}

namespace {
// The contact listeners of all bodies. Main thread only, as the steps.
std::size_t contact_listener_count = 0;
}  // namespace

RigidBody::~RigidBody() {
    contact_listener_count -= contact_listeners_.size();
    delete body_;
    delete placed_;
    release(shape_);
}

Transform RigidBody::transform() const {
    btTransform t = body_->getWorldTransform();
    if (offset_) t = t * load_transform(principal_).inverse();
    // The basis's rows turned into the kit's columns in registers, each
    // column stored whole: callers read the transform back in wider loads
    // than single floats, which waited on single-float stores.
    const btMatrix3x3& basis = t.getBasis();
    __m128 row0 = _mm_setr_ps(basis[0].x(), basis[0].y(), basis[0].z(), 0.0f);
    __m128 row1 = _mm_setr_ps(basis[1].x(), basis[1].y(), basis[1].z(), 0.0f);
    __m128 row2 = _mm_setr_ps(basis[2].x(), basis[2].y(), basis[2].z(), 0.0f);
    __m128 row3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(row0, row1, row2, row3);
    Transform out;
    _mm_storeu_ps(&out.rotation.column[0].x, row0);
    _mm_storeu_ps(&out.rotation.column[1].x, row1);
    _mm_storeu_ps(&out.rotation.column[2].x, row2);
    const btVector3& origin = t.getOrigin();
    _mm_storeu_ps(&out.translation.x, _mm_setr_ps(origin.x(), origin.y(), origin.z(), 0.0f));
    return out;
}

const NativePose* RigidBody::native_pose() const {
    return offset_ ? nullptr : reinterpret_cast<const NativePose*>(&body_->getWorldTransform());
}

void RigidBody::prefetch_transform() const { __builtin_prefetch(&body_->getWorldTransform()); }

void RigidBody::prefetch_motion() const {
    const btTransform& placement = body_->getWorldTransform();
    __builtin_prefetch(&placement.getBasis()[0]);
    __builtin_prefetch(&placement.getOrigin());
    __builtin_prefetch(&body_->getInvInertiaTensorWorld()[0]);
    __builtin_prefetch(&body_->getLinearVelocity());
    __builtin_prefetch(&body_->getAngularVelocity());
    __builtin_prefetch(&body_->getTotalForce());
    __builtin_prefetch(&body_->getTotalTorque());
}

Vector4 RigidBody::position() const {
    if (!offset_) return from_bullet(body_->getWorldTransform().getOrigin());
    return transform().translation;
}

Quaternion RigidBody::rotation() const {
    btTransform t = body_->getWorldTransform();
    if (offset_) t = t * load_transform(principal_).inverse();
    return from_bullet(t.getRotation());
}

void RigidBody::set_position_and_rotation(const Vector4& position, const Quaternion& rotation) {
    if (!finite(position) || !finite(rotation)) return;
    const btTransform origin(to_bullet(rotation).normalized(), to_bullet(position));
    const btTransform placed = offset_ ? origin * load_transform(principal_) : origin;
    body_->setWorldTransform(placed);
    body_->setInterpolationWorldTransform(placed);
    if (world_ != nullptr && body_->getBroadphaseHandle() != nullptr)
        world_->parts_->world.updateSingleAabb(body_);
}

Vector4 RigidBody::center_of_mass_world() const { return from_bullet(body_->getCenterOfMassPosition()); }
Vector4 RigidBody::linear_velocity() const { return from_bullet(body_->getLinearVelocity()); }
Vector4 RigidBody::angular_velocity() const { return from_bullet(body_->getAngularVelocity()); }

void RigidBody::set_linear_velocity(const Vector4& velocity) {
    if (!finite(velocity)) return;
    body_->setLinearVelocity(to_bullet(velocity));
    activate();
}

void RigidBody::set_angular_velocity(const Vector4& velocity) {
    if (!finite(velocity)) return;
    body_->setAngularVelocity(to_bullet(velocity));
    activate();
}

void RigidBody::apply_linear_impulse(const Vector4& impulse) {
    if (!finite(impulse)) return;
    const btVector3 j = to_bullet(impulse);
    if (!usable(body_->getLinearVelocity() + j * body_->getInvMass())) return;
    body_->applyCentralImpulse(j);
    activate();
}

bool RigidBody::is_active() const { return body_->isActive(); }

namespace {

void put_to_sleep(btRigidBody& body) {
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    body.setActivationState(ISLAND_SLEEPING);
}

}  // namespace

void RigidBody::activate() {
    if (motion_type_ != MotionType::dynamic || world_ == nullptr) return;
    // Awake, it only starts its count towards sleep again. Inside the
    // step, Bullet's own islands wake the rest.
    if (body_->isActive() || world_->stepping_) {
        body_->activate(true);
        return;
    }
    world_->wake_island(*this);
}

void RigidBody::deactivate() {
    if (motion_type_ != MotionType::dynamic || world_ == nullptr ||
        body_->getActivationState() == DISABLE_DEACTIVATION || !body_->isActive())
        return;
    if (world_->stepping_) {
        put_to_sleep(*body_);
        return;
    }
    world_->sleep_island(*this);
}

void RigidBody::set_motion_type(MotionType type) {
    if (type == motion_type_) return;
    if (type == MotionType::dynamic && !(mass_ > 0.0f)) {
        report_error(0x5a3e0004, "Rigid body without mass properties cannot be dynamic", __FILE__, __LINE__);
        return;
    }
    btDiscreteDynamicsWorld* simulation = world_ != nullptr ? &world_->parts_->world : nullptr;
    // Bullet sorts a body into its broadphase group when it is added.
    if (simulation != nullptr) simulation->removeRigidBody(body_);
    int flags = body_->getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    motion_type_ = type;
    if (type == MotionType::dynamic) {
        body_->setMassProps(mass_, btVector3(local_inertia_[0], local_inertia_[1], local_inertia_[2]));
        body_->setCollisionFlags(flags);
        body_->forceActivationState(ACTIVE_TAG);
    } else {
        body_->setMassProps(0.0f, btVector3(0, 0, 0));
        flags |= type == MotionType::keyframed ? btCollisionObject::CF_KINEMATIC_OBJECT
                                               : btCollisionObject::CF_STATIC_OBJECT;
        body_->setCollisionFlags(flags);
        body_->setLinearVelocity(btVector3(0, 0, 0));
        body_->setAngularVelocity(btVector3(0, 0, 0));
        body_->forceActivationState(type == MotionType::keyframed ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    }
    body_->updateInertiaTensor();
    if (simulation != nullptr) {
        simulation->addRigidBody(body_);
        // Made dynamic, it comes in anew; otherwise it leaves its island.
        if (type == MotionType::dynamic) world_->join_islands(*this);
    }
}

float RigidBody::inverse_mass() const { return body_->getInvMass(); }

void RigidBody::set_mass(float mass) {
    if (!(mass > 0.0f) || !std::isfinite(mass)) return;
    if (mass_ > 0.0f) {
        for (float& i : local_inertia_) i *= mass / mass_;
    } else {
        // A body made without mass properties: a unit sphere's.
        for (float& i : local_inertia_) i = 0.4f * mass;
    }
    mass_ = mass;
    if (motion_type_ == MotionType::dynamic) {
        body_->setMassProps(mass_, btVector3(local_inertia_[0], local_inertia_[1], local_inertia_[2]));
        body_->updateInertiaTensor();
    }
}

void RigidBody::world_inertia(Vector4 (&rows)[3]) const {
    const btMatrix3x3& basis = body_->getWorldTransform().getBasis();
    const btMatrix3x3 tensor =
        basis.scaled(btVector3(local_inertia_[0], local_inertia_[1], local_inertia_[2])) * basis.transpose();
    for (int r = 0; r < 3; ++r) rows[r] = from_bullet(tensor[r]);
}

void RigidBody::move_center_of_mass(const Vector4& by) {
    if (!finite(by) || (by.x == 0.0f && by.y == 0.0f && by.z == 0.0f)) return;
    const btTransform origin = to_bullet(transform());
    btTransform principal = offset_ ? load_transform(principal_) : btTransform::getIdentity();
    principal.setOrigin(principal.getOrigin() + to_bullet(by));
    // The shape stays where it was on the origin: it is placed anew in the
    // moved frame, and a world finds it again under its new placement.
    const bool in_world = world_ != nullptr && body_->getBroadphaseHandle() != nullptr;
    if (in_world) world_->parts_->world.removeRigidBody(body_);
    if (placed_ != nullptr) {
        static_cast<btCompoundShape*>(placed_)->updateChildTransform(0, principal.inverse());
    } else {
        auto* compound = new btCompoundShape(false, 1);
        compound->addChildShape(principal.inverse(), shape_->native());
        placed_ = compound;
        body_->setCollisionShape(compound);
    }
    offset_ = true;
    store_transform(principal, principal_);
    const btTransform placed = origin * principal;
    body_->setWorldTransform(placed);
    body_->setInterpolationWorldTransform(placed);
    body_->setCenterOfMassTransform(placed);
    if (in_world) world_->parts_->world.addRigidBody(body_);
}

void RigidBody::set_principal_inertia(float x, float y, float z) {
    if (!(x > 0.0f && y > 0.0f && z > 0.0f) || !std::isfinite(x + y + z)) return;
    local_inertia_[0] = x;
    local_inertia_[1] = y;
    local_inertia_[2] = z;
    if (motion_type_ != MotionType::dynamic) return;
    body_->setMassProps(mass_, btVector3(x, y, z));
    body_->updateInertiaTensor();
}

float RigidBody::smallest_inertia() const {
    return std::min(local_inertia_[0], std::min(local_inertia_[1], local_inertia_[2]));
}

void RigidBody::apply_point_impulse(const Vector4& impulse, const Vector4& point) {
    if (!finite(impulse) || !finite(point)) return;
    const btVector3 j = to_bullet(impulse);
    const btVector3 arm = to_bullet(point) - body_->getCenterOfMassPosition();
    if (!usable(body_->getLinearVelocity() + j * body_->getInvMass()) ||
        !usable(body_->getAngularVelocity() + body_->getInvInertiaTensorWorld() * arm.cross(j)))
        return;
    body_->applyImpulse(j, arm);
    activate();
}

void RigidBody::apply_angular_impulse(const Vector4& impulse) {
    if (!finite(impulse)) return;
    const btVector3 j = to_bullet(impulse);
    if (!usable(body_->getAngularVelocity() + body_->getInvInertiaTensorWorld() * j)) return;
    body_->applyTorqueImpulse(j);
    activate();
}

void RigidBody::apply_force(const Vector4& force) {
    if (!finite(force)) return;
    const btVector3 f = to_bullet(force);
    if (!usable((body_->getTotalForce() + f) * body_->getInvMass())) return;
    body_->applyCentralForce(f);
    activate();
}

void RigidBody::apply_force_at(const Vector4& force, const Vector4& point) {
    if (!finite(force) || !finite(point)) return;
    const btVector3 f = to_bullet(force);
    const btVector3 arm = to_bullet(point) - body_->getCenterOfMassPosition();
    if (!usable((body_->getTotalForce() + f) * body_->getInvMass()) ||
        !usable(body_->getInvInertiaTensorWorld() * (body_->getTotalTorque() + arm.cross(f))))
        return;
    body_->applyForce(f, arm);
    activate();
}

void RigidBody::apply_torque(const Vector4& torque) {
    if (!finite(torque)) return;
    const btVector3 t = to_bullet(torque);
    if (!usable(body_->getInvInertiaTensorWorld() * (body_->getTotalTorque() + t))) return;
    body_->applyTorque(t);
    activate();
}

void RigidBody::set_never_deactivate(bool never) {
    if (motion_type_ != MotionType::dynamic) return;
    body_->forceActivationState(never ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    if (!never) body_->setDeactivationTime(0.0f);
}

void RigidBody::set_swept(float speed) {
    if (!(speed > 0.0f)) {
        body_->setCcdMotionThreshold(0.0f);
        return;
    }
    // Bullet sweeps a sphere inside the shape whenever the body moves
    // further in one step than that sphere's radius.
    btVector3 minimum;
    btVector3 maximum;
    body_->getCollisionShape()->getAabb(btTransform::getIdentity(), minimum, maximum);
    const btVector3 half = (maximum - minimum) * 0.5f;
    const btScalar radius = std::max(btScalar(0.001f), std::min(half.x(), std::min(half.y(), half.z())));
    body_->setCcdMotionThreshold(radius);
    body_->setCcdSweptSphereRadius(radius * 0.5f);
}

std::intptr_t WorldObject::listed_property(std::int32_t key) const {
    for (const auto& entry : properties_) {
        if (entry.first == key) return entry.second;
    }
    return 0;
}

void WorldObject::add_property(std::int32_t key, std::intptr_t value) {
    if (key >= 0 && key < inline_keys) {
        if ((inline_present_ & (1u << key)) == 0) {
            inline_present_ |= 1u << key;
            inline_properties_[key] = value;
        }
        return;
    }
    for (const auto& entry : properties_) {
        if (entry.first == key) return;
    }
    properties_.emplace_back(key, value);
}

void WorldObject::set_property(std::int32_t key, std::intptr_t value) {
    if (key >= 0 && key < inline_keys) {
        inline_present_ |= 1u << key;
        inline_properties_[key] = value;
        return;
    }
    for (auto& entry : properties_) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    properties_.emplace_back(key, value);
}

void WorldObject::remove_property(std::int32_t key) {
    if (key >= 0 && key < inline_keys) {
        inline_present_ &= ~(1u << key);
        inline_properties_[key] = 0;
        return;
    }
    std::erase_if(properties_, [key](const auto& entry) { return entry.first == key; });
}

WorldObject* WorldObject::of(const btCollisionObject* object) {
    return object != nullptr ? static_cast<WorldObject*>(object->getUserPointer()) : nullptr;
}

Phantom* Phantom::create(Shape* shape, const Transform& transform) {
    if (shape == nullptr || shape->native() == nullptr) {
        report_error(0x5a3e0005, "Phantom without a shape", __FILE__, __LINE__);
        return nullptr;
    }
    auto* phantom = new Phantom;
    phantom->shape_ = shape;
    shape->add_reference();
    phantom->object_ = new btCollisionObject;
    phantom->object_->setCollisionShape(shape->native());
    phantom->object_->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    phantom->object_->setUserPointer(static_cast<WorldObject*>(phantom));
    phantom->object_->setWorldTransform(to_bullet(transform));
    return phantom;
}

Phantom::~Phantom() {
    delete object_;
    release(shape_);
}

Transform Phantom::transform() const { return from_bullet(object_->getWorldTransform()); }

void Phantom::set_transform(const Transform& transform) {
    object_->setWorldTransform(to_bullet(transform));
    if (world_ != nullptr) world_->parts_->world.updateSingleAabb(object_);
}

void Phantom::overlapping(std::vector<WorldObject*>& out) const {
    if (world_ == nullptr) return;
    struct Collect final : btCollisionWorld::ContactResultCallback {
        const btCollisionObject* self = nullptr;
        const World* world = nullptr;
        std::vector<WorldObject*>* found = nullptr;

        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (other == self) return false;
            const CollisionFilter* filter = world->collision_filter();
            const WorldObject* a = WorldObject::of(self);
            const WorldObject* b = WorldObject::of(other);
            return filter == nullptr || a == nullptr || b == nullptr || filter->is_collision_enabled(*a, *b);
        }

        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper* b, int, int) override {
            if (point.getDistance() > 0.0f) return 0.0f;
            const btCollisionObject* other =
                a->getCollisionObject() == self ? b->getCollisionObject() : a->getCollisionObject();
            WorldObject* object = WorldObject::of(other);
            if (object != nullptr && std::find(found->begin(), found->end(), object) == found->end())
                found->push_back(object);
            return 0.0f;
        }
    };
    Collect collect;
    collect.self = object_;
    collect.world = world_;
    collect.found = &out;
    world_->parts_->world.contactTest(object_, collect);
}

namespace {

// The convex shape that a cast sweeps, and where it sits in its object.
const btConvexShape* convex_part(const btCollisionShape* shape, btTransform& placement) {
    placement.setIdentity();
    if (shape->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        if (compound->getNumChildShapes() != 1) return nullptr;
        placement = compound->getChildTransform(0);
        shape = compound->getChildShape(0);
    }
    return shape->isConvex() ? static_cast<const btConvexShape*>(shape) : nullptr;
}

bool cast_enabled(const World& world, const WorldObject& self, const btBroadphaseProxy* proxy) {
    const WorldObject* other = WorldObject::of(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    if (other == nullptr || other == &self) return false;
    const CollisionFilter* filter = world.collision_filter();
    return filter == nullptr || filter->is_collision_enabled(self, *other);
}

}  // namespace

void Phantom::linear_cast(const Vector4& to, float allowed_penetration, CastCollector& hits,
                          CastCollector* start) const {
    if (world_ == nullptr || !finite(to)) return;
    btTransform placement;
    const btConvexShape* shape = convex_part(object_->getCollisionShape(), placement);
    if (shape == nullptr) return;
    WorldObject& self = *WorldObject::of(object_);
    if (start != nullptr) {
        struct Touching final : btCollisionWorld::ContactResultCallback {
            const World* world = nullptr;
            WorldObject* self = nullptr;
            const btCollisionObject* object = nullptr;
            CastCollector* collector = nullptr;

            bool needsCollision(btBroadphaseProxy* proxy) const override {
                return cast_enabled(*world, *self, proxy);
            }

            btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                                     const btCollisionObjectWrapper* b, int, int) override {
                // Bullet also reports points merely near.
                if (point.getDistance() > 0.0f) return 0;
                const bool self_first = a->getCollisionObject() == object;
                const btCollisionObject* other =
                    self_first ? b->getCollisionObject() : a->getCollisionObject();
                CastPoint found;
                found.first = self;
                found.second = WorldObject::of(other);
                if (found.second == nullptr) return 0;
                // Bullet's normal points from its second object to its first.
                const btVector3 normal = self_first ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
                found.position =
                    from_bullet(self_first ? point.getPositionWorldOnB() : point.getPositionWorldOnA());
                found.normal = from_bullet(normal);
                found.distance = point.getDistance();
                collector->add_point(found);
                return 0;
            }
        };
        Touching touching;
        touching.world = this->world_;
        touching.self = &self;
        touching.object = object_;
        touching.collector = start;
        touching.m_closestDistanceThreshold = 0;
        world_->parts_->world.contactTest(object_, touching);
    }
    struct Sweep final : btCollisionWorld::ConvexResultCallback {
        const World* world = nullptr;
        WorldObject* self = nullptr;
        CastCollector* collector = nullptr;

        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return cast_enabled(*world, *self, proxy);
        }

        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normal_in_world) override {
            CastPoint found;
            found.first = self;
            found.second = WorldObject::of(result.m_hitCollisionObject);
            const btVector3 normal =
                normal_in_world
                    ? result.m_hitNormalLocal
                    : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
            if (found.second != nullptr && result.m_hitFraction <= collector->early_out_fraction) {
                found.position = from_bullet(result.m_hitPointLocal);
                found.normal = from_bullet(normal);
                found.distance = result.m_hitFraction;
                collector->add_point(found);
            }
            m_closestHitFraction = collector->early_out_fraction;
            return m_closestHitFraction;
        }
    };
    Sweep sweep;
    sweep.world = world_;
    sweep.self = &self;
    sweep.collector = &hits;
    sweep.m_closestHitFraction = hits.early_out_fraction;
    const btTransform from = object_->getWorldTransform() * placement;
    btTransform end = object_->getWorldTransform();
    end.setOrigin(to_bullet(to));
    end = end * placement;
    if ((end.getOrigin() - from.getOrigin()).length2() == 0.0f) return;
    world_->parts_->world.convexSweepTest(shape, from, end, sweep, allowed_penetration);
}

World* World::create(const WorldInfo& info) {
    if (!finite(info.gravity)) {
        report_error(0x5a3e0003, "World gravity not finite", __FILE__, __LINE__);
        return nullptr;
    }
    auto* world = new World;
    world->parts_ = new Parts;
    world->parts_->world.setGravity(to_bullet(info.gravity));
    world->parts_->filter_callback.world = world;
    world->parts_->world.getPairCache()->setOverlapFilterCallback(&world->parts_->filter_callback);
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
    forget_island_listeners(*this);
    while (!actions_.empty()) remove_action(actions_.back());
    while (!constraints_.empty()) remove_constraint(constraints_.back());
    while (!bodies_.empty()) remove_body(bodies_.back());
    while (!phantoms_.empty()) remove_phantom(phantoms_.back());
    delete parts_;
    release(filter_);
    release(fixed_body_);
}

void World::add_body(RigidBody* body) {
    if (body == nullptr || body->world_ == this) return;
    body->add_reference();
    if (body->world_ != nullptr) body->world_->remove_body(body);
    body->world_ = this;
    bodies_.push_back(body);
    parts_->world.addRigidBody(body->body_);
    if (body->motion_type_ == MotionType::dynamic) join_islands(*body);
}

void World::remove_body(RigidBody* body) {
    if (body == nullptr || body->world_ != this) return;
    // Bullet would go on solving a joint whose body has left.
    for (std::size_t i = constraints_.size(); i-- > 0;) {
        if (i < constraints_.size() &&
            (constraints_[i]->body_a() == body || constraints_[i]->body_b() == body))
            remove_constraint(constraints_[i]);
    }
    parts_->world.removeRigidBody(body->body_);
    forget_island_entry(*body);
    const int at = find_outwards(static_cast<int>(bodies_.size()), last_removed_,
                                 [&](int i) { return bodies_[static_cast<std::size_t>(i)] == body; });
    if (at >= 0) {
        bodies_.erase(bodies_.begin() + at);
        last_removed_ = at;
    }
    body->world_ = nullptr;
    body->remove_reference();
}

void World::add_phantom(Phantom* phantom) {
    if (phantom == nullptr || phantom->world_ == this) return;
    phantom->add_reference();
    if (phantom->world_ != nullptr) phantom->world_->remove_phantom(phantom);
    phantom->world_ = this;
    phantoms_.push_back(phantom);
    parts_->world.addCollisionObject(phantom->object_, btBroadphaseProxy::SensorTrigger,
                                     btBroadphaseProxy::AllFilter);
}

void World::remove_phantom(Phantom* phantom) {
    if (phantom == nullptr || phantom->world_ != this) return;
    parts_->world.removeCollisionObject(phantom->object_);
    phantoms_.erase(std::find(phantoms_.begin(), phantoms_.end(), phantom));
    phantom->world_ = nullptr;
    phantom->remove_reference();
}

void World::add_constraint(Constraint* constraint) {
    if (constraint == nullptr || constraint->world_ == this) return;
    constraint->add_reference();
    if (constraint->world_ != nullptr) constraint->world_->remove_constraint(constraint);
    constraint->world_ = this;
    constraint->mend();
    constraints_.push_back(constraint);
    parts_->world.addConstraint(constraint->native(), true);
    // A joint makes one island of its bodies' two.
    RigidBody* a = constraint->body_a();
    RigidBody* b = constraint->body_b();
    if (a != nullptr && b != nullptr && a->world_ == this && b->world_ == this &&
        a->motion_type_ == MotionType::dynamic && b->motion_type_ == MotionType::dynamic && !stepping_) {
        bool reached_sleeping = false;
        merge_islands(*a, *b, reached_sleeping);
        if (reached_sleeping) wake_island(*a);
    }
}

void World::remove_constraint(Constraint* constraint) {
    if (constraint == nullptr || constraint->world_ != this) return;
    parts_->world.removeConstraint(constraint->native());
    constraints_.erase(std::find(constraints_.begin(), constraints_.end(), constraint));
    constraint->world_ = nullptr;
    constraint->remove_reference();
}

void World::add_action(Action* action) {
    if (action == nullptr || std::find(actions_.begin(), actions_.end(), action) != actions_.end()) return;
    action->add_reference();
    actions_.push_back(action);
}

void World::remove_action(Action* action) {
    const auto found = std::find(actions_.begin(), actions_.end(), action);
    if (found == actions_.end()) return;
    actions_.erase(found);
    action->remove_reference();
}

btDiscreteDynamicsWorld* World::native() const { return &parts_->world; }

Transform RigidBody::principal_frame() const {
    if (!offset_) return {};
    return from_bullet(load_transform(principal_));
}

void World::set_collision_filter(CollisionFilter* filter) {
    if (filter != nullptr) filter->add_reference();
    release(filter_);
    filter_ = filter;
}

namespace {
// Denormal numbers count as zero while the kit steps: a velocity that
// damping shrinks by a factor each step, with nothing else acting, would
// creep down through the denormal range, where every operation on it
// costs a hundred cycles or more. The caller's mode comes back after.
class DenormalsAsZero {
public:
    DenormalsAsZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | flush_to_zero | denormals_are_zero); }
    ~DenormalsAsZero() { _mm_setcsr(saved_); }
    DenormalsAsZero(const DenormalsAsZero&) = delete;
    DenormalsAsZero& operator=(const DenormalsAsZero&) = delete;

private:
    static constexpr unsigned flush_to_zero = 0x8000;
    static constexpr unsigned denormals_are_zero = 0x0040;
    unsigned saved_;
};
}  // namespace

void World::step(float dt) {
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    const DenormalsAsZero denormals;
    for (Constraint* constraint : constraints_) constraint->prepare(dt);
    // An action may take itself out while it runs.
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        Action* action = actions_[i];
        action->add_reference();
        action->apply(dt);
        const bool gone = i >= actions_.size() || actions_[i] != action;
        action->remove_reference();
        if (gone) --i;
    }
    // The points of the steps nobody heard are old news to a listener that
    // came since: marked before this step makes new ones.
    if (points_unmarked_ && contact_listener_count > 0) {
        mark_all_points();
        points_unmarked_ = false;
    }
    parts_->world.reporter = this;
    parts_->world.report = &World::report_new_contacts;
    stepping_ = true;
    parts_->world.stepSimulation(dt, 0, dt);
    stepping_ = false;
    // Bullet's island tags are the whole truth again.
    parts_->islands.clear();
    report_activity();
    for (std::size_t i = constraints_.size(); i-- > 0;) {
        Constraint* constraint = constraints_[i];
        if (constraint->broken() && constraint->remove_when_broken()) remove_constraint(constraint);
    }
}

namespace {
// Marks a manifold point as reported; Bullet keeps the mark while the
// point persists and makes new points without it.
char reported_mark;
}  // namespace

void World::mark_all_points() {
    btDispatcher& dispatcher = *parts_->world.getDispatcher();
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
        btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(m);
        for (int p = 0; p < manifold.getNumContacts(); ++p)
            manifold.getContactPoint(p).m_userPersistentData = &reported_mark;
    }
}

void World::report_new_contacts() {
    // Nobody would hear of a point: the manifolds are not read at all.
    if (contact_listener_count == 0) {
        points_unmarked_ = true;
        return;
    }
    btDispatcher& dispatcher = *parts_->world.getDispatcher();
    std::vector<ContactPoint> found;
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
        btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(m);
        // Most points persist from step to step: the bodies are looked at
        // only for a manifold with a new point.
        const int count = manifold.getNumContacts();
        int first_new = 0;
        while (first_new < count && manifold.getContactPoint(first_new).m_userPersistentData != nullptr)
            ++first_new;
        if (first_new == count) continue;
        const btRigidBody* a = btRigidBody::upcast(manifold.getBody0());
        const btRigidBody* b = btRigidBody::upcast(manifold.getBody1());
        WorldObject* first = a != nullptr ? WorldObject::of(a) : nullptr;
        WorldObject* second = b != nullptr ? WorldObject::of(b) : nullptr;
        if (first == nullptr || second == nullptr || first->is_phantom() || second->is_phantom()) continue;
        auto* body_a = static_cast<RigidBody*>(first);
        auto* body_b = static_cast<RigidBody*>(second);
        const bool listened = !body_a->contact_listeners_.empty() || !body_b->contact_listeners_.empty();
        for (int p = first_new; p < count; ++p) {
            btManifoldPoint& point = manifold.getContactPoint(p);
            if (point.m_userPersistentData != nullptr) continue;
            point.m_userPersistentData = &reported_mark;
            if (!listened) continue;
            const btVector3 at = point.getPositionWorldOnB();
            const btVector3 va = a->getVelocityInLocalPoint(at - a->getCenterOfMassPosition());
            const btVector3 vb = b->getVelocityInLocalPoint(at - b->getCenterOfMassPosition());
            found.push_back({body_a, body_b, from_bullet(at), from_bullet(point.m_normalWorldOnB),
                             static_cast<float>((vb - va).dot(point.m_normalWorldOnB))});
        }
    }
    // Listeners may come and go while they hear of a point.
    for (const ContactPoint& point : found) {
        for (RigidBody* body : {point.first, point.second}) {
            const std::vector<ContactListener*> listeners = body->contact_listeners_;
            for (ContactListener* listener : listeners) {
                if (std::find(body->contact_listeners_.begin(), body->contact_listeners_.end(), listener) !=
                    body->contact_listeners_.end())
                    listener->contact_point_added(point);
            }
        }
    }
}

void World::report_activity() {
    // Most steps change no body's activity: look before copying the list.
    // The look reads thousands of kit bodies, each asked for a stretch ahead.
    constexpr std::size_t body_ahead = 8;
    const auto changed = [](const RigidBody* body) {
        return body->heard_active_ !=
               (body->is_active() ? RigidBody::heard_body | RigidBody::heard_island : 0);
    };
    bool any = false;
    for (std::size_t i = 0; i < bodies_.size() && !any; ++i) {
        if (i + body_ahead < bodies_.size()) bodies_[i + body_ahead]->prefetch_native();
        any = changed(bodies_[i]);
    }
    if (!any) return;
    const std::vector<RigidBody*> bodies = bodies_;
    // The islands first: their listeners only take note, while the bodies'
    // listeners may change the world.
    std::vector<RigidBody*> islands;
    for (RigidBody* body : bodies) {
        const bool active = body->is_active();
        if (active == body->heard(RigidBody::heard_island)) continue;
        // Bodies of no island only keep the bit in step.
        if (body->motion_type_ == MotionType::dynamic)
            islands.push_back(body);
        else
            body->hear(RigidBody::heard_island, active);
    }
    report_islands(islands);
    for (RigidBody* body : bodies) {
        const bool active = body->is_active();
        if (active == body->heard(RigidBody::heard_body)) continue;
        body->hear(RigidBody::heard_body, active);
        // Fixed bodies never move; Bullet keeps them asleep from the start.
        if (body->motion_type_ == MotionType::fixed) continue;
        const std::vector<ActivationListener*> listeners = body->activation_listeners_;
        for (ActivationListener* listener : listeners) {
            if (active)
                listener->entity_activated(*body);
            else
                listener->entity_deactivated(*body);
        }
    }
}

void World::report_islands(const std::vector<RigidBody*>& changed) {
    // Islands change as a whole: every body of one the step woke or put to
    // sleep is among the changed ones.
    if (!has_island_listeners(*this)) {
        for (RigidBody* body : changed) body->hear(RigidBody::heard_island, body->is_active());
        return;
    }
    // A listener hears each island whole (a part of it may have woken
    // before the step): one walk gathers the changed islands' bodies.
    std::vector<int> tags;
    for (const RigidBody* body : changed) tags.push_back(island_tag(*body->body_));
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    std::vector<std::vector<RigidBody*>> islands(tags.size());
    for (RigidBody* body : bodies_) {
        if (body->motion_type_ != MotionType::dynamic) continue;
        const auto at = std::lower_bound(tags.begin(), tags.end(), island_tag(*body->body_));
        if (at != tags.end() && *at == island_tag(*body->body_))
            islands[static_cast<std::size_t>(at - tags.begin())].push_back(body);
    }
    for (std::vector<RigidBody*>& members : islands) {
        if (members.empty()) continue;
        const bool active = members.front()->is_active();
        for (RigidBody* member : members) member->hear(RigidBody::heard_island, member->is_active());
        report_island(SimulationIsland(*this, members, active));
    }
}

void World::island_of(const RigidBody& body, std::vector<RigidBody*>& out) const {
    out.clear();
    if (body.world_ != this || body.motion_type_ != MotionType::dynamic) return;
    IslandBook& book = parts_->islands;
    const auto add = [&](int tag) {
        if (book.is_fresh(tag)) {
            if (RigidBody* fresh = book.fresh_body(tag)) out.push_back(fresh);
            return;
        }
        index_islands();
        const auto first = std::lower_bound(book.index.begin(), book.index.end(), tag,
                                            [](const auto& entry, int t) { return entry.first < t; });
        for (auto it = first; it != book.index.end() && it->first == tag; ++it) {
            RigidBody* member = it->second;
            // A body may have left, or come in again under another tag.
            if (member != nullptr && member->motion_type_ == MotionType::dynamic &&
                island_tag(*member->body_) == tag)
                out.push_back(member);
        }
    };
    const int root = book.find(island_tag(*body.body_));
    const auto merged = book.members.find(root);
    if (merged == book.members.end()) {
        add(root);
    } else {
        for (int tag : merged->second) add(tag);
    }
}

void World::index_islands() const {
    IslandBook& book = parts_->islands;
    if (book.indexed) return;
    book.index.clear();
    for (RigidBody* body : bodies_) {
        if (body->motion_type_ != MotionType::dynamic) continue;
        const int tag = island_tag(*body->body_);
        if (!book.is_fresh(tag)) book.index.emplace_back(tag, body);
    }
    std::stable_sort(book.index.begin(), book.index.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    book.indexed = true;
}

void World::forget_island_entry(const RigidBody& body) {
    IslandBook& book = parts_->islands;
    const int tag = island_tag(*body.body_);
    if (book.is_fresh(tag)) {
        if (book.fresh_body(tag) == &body) book.fresh_body(tag) = nullptr;
        return;
    }
    if (!book.indexed) return;
    const auto first = std::lower_bound(book.index.begin(), book.index.end(), tag,
                                        [](const auto& entry, int t) { return entry.first < t; });
    for (auto it = first; it != book.index.end() && it->first == tag; ++it) {
        if (it->second == &body) it->second = nullptr;
    }
}

void World::join_islands(RigidBody& body) {
    // It comes in awake, on an island of its own...
    body.body_->activate(true);
    body.hear(RigidBody::heard_island, true);
    forget_island_entry(body);
    IslandBook& book = parts_->islands;
    body.body_->setIslandTag(book.take_fresh(&body));
    if (stepping_) return;
    // ...which joins every island its box reaches in the broadphase, as
    // the next step would find it.
    btVector3 low;
    btVector3 high;
    body.body_->getCollisionShape()->getAabb(body.body_->getWorldTransform(), low, high);
    // Bullet grows each box by its contact threshold.
    const btVector3 growth(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    struct Near final : btBroadphaseAabbCallback {
        explicit Near(std::vector<btCollisionObject*>& into) : found(into) { found.clear(); }
        bool process(const btBroadphaseProxy* proxy) override {
            found.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
            return true;
        }
        std::vector<btCollisionObject*>& found;
    };
    Near near(book.near);
    parts_->collision->broadphase.aabbTest(low - growth, high + growth, near);
    bool reached_sleeping = false;
    for (btCollisionObject* object : book.near) {
        if (object == body.body_ || !object->mergesSimulationIslands()) continue;
        WorldObject* kit = WorldObject::of(object);
        if (kit == nullptr || kit->is_phantom()) continue;
        auto& other = static_cast<RigidBody&>(*kit);
        if (other.world_ != this || other.motion_type_ != MotionType::dynamic) continue;
        // Pairs that the filter refuses never join.
        if (!parts_->filter_callback.needBroadphaseCollision(body.body_->getBroadphaseHandle(),
                                                             object->getBroadphaseHandle()))
            continue;
        merge_islands(body, other, reached_sleeping);
    }
    if (reached_sleeping) wake_island(body);
}

void World::merge_islands(RigidBody& body, RigidBody& other, bool& reached_sleeping) {
    IslandBook& book = parts_->islands;
    const int ours = island_tag(*body.body_);
    const int theirs = island_tag(*other.body_);
    if (book.find(ours) == book.find(theirs)) return;
    // Islands are awake or asleep as a whole, one body tells: an awake one
    // that reaches a sleeping one wakes it.
    if (body.body_->isActive() != other.body_->isActive()) reached_sleeping = true;
    book.unite(ours, theirs);
}

void World::wake_island(RigidBody& body) {
    std::vector<RigidBody*> members;
    island_of(body, members);
    for (RigidBody* member : members) {
        member->body_->activate(true);
        member->hear(RigidBody::heard_island, true);
    }
    if (has_island_listeners(*this)) report_island(SimulationIsland(*this, members, true));
}

void World::sleep_island(RigidBody& body) {
    std::vector<RigidBody*> members;
    island_of(body, members);
    for (const RigidBody* member : members) {
        if (member->body_->getActivationState() == DISABLE_DEACTIVATION) return;
    }
    for (RigidBody* member : members) {
        put_to_sleep(*member->body_);
        member->hear(RigidBody::heard_island, false);
    }
    if (has_island_listeners(*this)) report_island(SimulationIsland(*this, members, false));
}

Vector4 RigidBody::velocity_at(const Vector4& point) const {
    return from_bullet(body_->getVelocityInLocalPoint(to_bullet(point) - body_->getCenterOfMassPosition()));
}

void RigidBody::touching(std::vector<ContactPoint>& out) const {
    out.clear();
    if (world_ == nullptr) return;
    // A resting contact may sit a hair apart.
    constexpr btScalar touch = 0.001f;
    btDispatcher& dispatcher = *world_->parts_->world.getDispatcher();
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
        const btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(m);
        const bool first = manifold.getBody0() == body_;
        if (!first && manifold.getBody1() != body_) continue;
        WorldObject* other = WorldObject::of(first ? manifold.getBody1() : manifold.getBody0());
        if (other == nullptr || other->is_phantom()) continue;
        auto* other_body = static_cast<RigidBody*>(other);
        for (int p = 0; p < manifold.getNumContacts(); ++p) {
            const btManifoldPoint& point = manifold.getContactPoint(p);
            if (point.getDistance() > touch) continue;
            // Bullet's normal points from its second body towards its first.
            const btVector3 normal = first ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
            const btVector3 at = first ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
            const btVector3 closing = other_body->body_->getVelocityInLocalPoint(
                                          at - other_body->body_->getCenterOfMassPosition()) -
                                      body_->getVelocityInLocalPoint(at - body_->getCenterOfMassPosition());
            out.push_back({const_cast<RigidBody*>(this), other_body, from_bullet(at), from_bullet(normal),
                           static_cast<float>(closing.dot(normal))});
        }
    }
}

void RigidBody::add_contact_listener(ContactListener* listener) {
    contact_listeners_.push_back(listener);
    ++contact_listener_count;
}

void RigidBody::remove_contact_listener(ContactListener* listener) {
    contact_listener_count -= std::erase(contact_listeners_, listener);
}

void RigidBody::add_activation_listener(ActivationListener* listener) {
    activation_listeners_.push_back(listener);
}

void RigidBody::remove_activation_listener(ActivationListener* listener) {
    std::erase(activation_listeners_, listener);
}

void World::cast_ray(const RayInput& input, RayCollector& collector) const {
    struct Cast final : btCollisionWorld::RayResultCallback {
        const World* world = nullptr;
        const RayInput* input = nullptr;
        RayCollector* collector = nullptr;

        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const WorldObject* object =
                WorldObject::of(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            if (object == nullptr) return false;
            const CollisionFilter* filter = world->collision_filter();
            return filter == nullptr || filter->is_ray_enabled(*input, *object);
        }

        btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normal_in_world) override {
            WorldObject* object = WorldObject::of(result.m_collisionObject);
            if (object != nullptr && result.m_hitFraction <= collector->early_out_fraction) {
                RayOutput output;
                output.fraction = result.m_hitFraction;
                const btVector3 normal =
                    normal_in_world
                        ? result.m_hitNormalLocal
                        : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
                output.normal = from_bullet(normal);
                if (result.m_localShapeInfo != nullptr)
                    output.shape_key = result.m_localShapeInfo->m_triangleIndex;
                if (object->shape() != nullptr && object->shape()->kind() == ShapeKind::height_field) {
                    output.height_field = true;
                    output.normal = surface_vector(output.normal);
                }
                collector->add_ray_hit(*object, output);
            }
            // Bullet skips what lies beyond this.
            m_closestHitFraction = collector->early_out_fraction;
            return m_closestHitFraction;
        }
    };
    Cast cast;
    cast.world = this;
    cast.input = &input;
    cast.collector = &collector;
    cast.m_closestHitFraction = collector.early_out_fraction;
    cast.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    if (!finite(input.from) || !finite(input.to)) return;
    parts_->world.rayTest(to_bullet(input.from), to_bullet(input.to), cast);
}

void World::sweep_sphere(float radius, const Vector4& from, const Vector4& to,
                         SweepCollector& collector) const {
    if (!(radius > 0.0f) || !std::isfinite(radius) || !finite(from) || !finite(to)) return;
    struct Sweep final : btCollisionWorld::ConvexResultCallback {
        SweepCollector* collector = nullptr;

        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return WorldObject::of(static_cast<const btCollisionObject*>(proxy->m_clientObject)) != nullptr;
        }

        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normal_in_world) override {
            WorldObject* object = WorldObject::of(result.m_hitCollisionObject);
            if (object != nullptr) {
                const btVector3 normal = normal_in_world
                                             ? result.m_hitNormalLocal
                                             : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                   result.m_hitNormalLocal;
                collector->add_sweep_point(*object, result.m_hitFraction, from_bullet(normal));
            }
            // Every object is reported; the collector keeps what it wants.
            return 1.0f;
        }
    };
    Sweep sweep;
    sweep.collector = &collector;
    btSphereShape sphere(radius);
    btTransform start;
    start.setIdentity();
    start.setOrigin(to_bullet(from));
    btTransform end;
    end.setIdentity();
    end.setOrigin(to_bullet(to));
    parts_->world.convexSweepTest(&sphere, start, end, sweep, 1.1920929e-7f);
}

namespace {

// Where a collision object keeps its kit object: asked for ahead of the
// read, which would otherwise wait on memory for each of thousands.
struct UserPointerOf : btCollisionObject {
    static const void* address(const btCollisionObject& object) {
        return &(object.*(&UserPointerOf::m_userObjectPointer));
    }
};

// The kit objects of the leaves' proxies, in order; each proxy is asked for
// a stretch ahead, the collision object it names half that far.
void resolve_leaves(const std::vector<const btBroadphaseProxy*>& proxies, std::vector<WorldObject*>& out) {
    constexpr std::size_t proxy_ahead = 16;
    constexpr std::size_t object_ahead = proxy_ahead / 2;
    const std::size_t count = proxies.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + proxy_ahead < count) __builtin_prefetch(&proxies[i + proxy_ahead]->m_clientObject);
        if (i + object_ahead < count) {
            if (const auto* ahead = static_cast<const btCollisionObject*>(proxies[i + object_ahead]->m_clientObject))
                __builtin_prefetch(UserPointerOf::address(*ahead));
        }
        WorldObject* object = WorldObject::of(static_cast<const btCollisionObject*>(proxies[i]->m_clientObject));
        if (object != nullptr) out.push_back(object);
    }
}

// Bullet's box test of one tree (collideTV: the same leaves in the same
// order), except that below a node lying wholly inside the box every leaf
// is taken untested: a world-wide query then tests a handful of nodes. The
// leaves' proxies are gathered first and resolved after the walk.
void collect_leaves(const btDbvt& tree, const btDbvtVolume& box, std::vector<WorldObject*>& out) {
    if (tree.m_root == nullptr) return;
    thread_local std::vector<const btBroadphaseProxy*> proxies;
    proxies.clear();
    struct Entry {
        const btDbvtNode* node;
        bool inside;
    };
    thread_local std::vector<Entry> stack;
    stack.clear();
    stack.push_back({tree.m_root, false});
    do {
        const Entry entry = stack.back();
        stack.pop_back();
        const btDbvtNode* node = entry.node;
        bool inside = entry.inside;
        if (!inside) {
            if (!Intersect(node->volume, box)) continue;
            inside = box.Contain(node->volume);
        }
        if (node->isinternal()) {
            stack.push_back({node->childs[0], inside});
            stack.push_back({node->childs[1], inside});
        } else {
            proxies.push_back(static_cast<const btBroadphaseProxy*>(node->data));
        }
    } while (!stack.empty());
    resolve_leaves(proxies, out);
}

}  // namespace

void World::query_box(const Vector4& minimum, const Vector4& maximum, std::vector<WorldObject*>& out) const {
    out.clear();
    if (!finite(minimum) || !finite(maximum)) return;
    // As btDbvtBroadphase::aabbTest: the moving set, then the resting one.
    const btDbvtVolume box = btDbvtVolume::FromMM(to_bullet(minimum), to_bullet(maximum));
    collect_leaves(parts_->collision->broadphase.m_sets[0], box, out);
    collect_leaves(parts_->collision->broadphase.m_sets[1], box, out);
}

void World::query_box_in_bullet(const Vector4& minimum, const Vector4& maximum,
                                std::vector<WorldObject*>& out) const {
    out.clear();
    if (!finite(minimum) || !finite(maximum)) return;
    struct Query final : btBroadphaseAabbCallback {
        std::vector<WorldObject*>* found = nullptr;
        bool process(const btBroadphaseProxy* proxy) override {
            WorldObject* object =
                WorldObject::of(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            if (object != nullptr) found->push_back(object);
            return true;
        }
    };
    Query query;
    query.found = &out;
    parts_->collision->broadphase.aabbTest(to_bullet(minimum), to_bullet(maximum), query);
}

bool World::penetrates(const WorldObject& object, const Shape& shape, const Transform& transform) const {
    const btCollisionObject* native = nullptr;
    if (object.is_phantom()) {
        const auto& phantom = static_cast<const Phantom&>(object);
        if (phantom.world_ == this) native = phantom.object_;
    } else {
        const auto& body = static_cast<const RigidBody&>(object);
        if (body.world_ == this) native = body.body_;
    }
    if (native == nullptr || shape.native() == nullptr || native->getCollisionShape() == nullptr)
        return false;
    struct Flag final : btCollisionWorld::ContactResultCallback {
        bool penetrating = false;
        btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            if (point.getDistance() <= 0.0f) penetrating = true;
            return 0.0f;
        }
    };
    btCollisionObject probe;
    probe.setCollisionShape(shape.native());
    probe.setWorldTransform(to_bullet(transform));
    Flag flag;
    parts_->world.contactPairTest(const_cast<btCollisionObject*>(native), &probe, flag);
    return flag.penetrating;
}

Vector4 World::gravity() const { return from_bullet(parts_->world.getGravity()); }

void World::set_gravity(const Vector4& gravity) {
    if (!finite(gravity)) {
        report_error(0x5a3e0003, "World gravity not finite", __FILE__, __LINE__);
        return;
    }
    parts_->world.setGravity(to_bullet(gravity));
}

}  // namespace kvr::rigid_body
