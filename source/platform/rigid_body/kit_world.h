// The kit's simulation: rigid bodies and the world that steps them, in
// metres, radians, seconds and kilograms.
//
// A rigid body is made from a shape and its mass properties: mass, centre
// of mass and inertia tensor about that centre, in the body's frame. The
// body's position and rotation are those of its own origin, whatever its
// centre of mass and whether its inertia tensor is diagonal: the kit turns
// the tensor to its principal axes and places the shape in that frame (see
// docs/rigid_body_kit.md), and reports the origin back. Velocities are
// those of the centre of mass.
//
// Ownership: the maker holds one reference; a world holds one to every body
// in it, and to the shapes through the bodies. A world releases its bodies
// when it goes. Stepping is deterministic: the same bodies, added in the
// same order and stepped by the same times, reach the same states.
//
// Failures: RigidBody::create answers null, and reports through the kit's
// error handler, for a missing shape or mass properties a dynamic body
// cannot use (mass not positive, inertia not positive definite, values not
// finite). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rigid_body/kit_base.h"
#include "platform/rigid_body/kit_types.h"

class btRigidBody;
class btCollisionShape;
class btDiscreteDynamicsWorld;

namespace kvr::rigid_body {

class Shape;
class World;

enum class MotionType : std::int32_t { dynamic, keyframed, fixed };

struct RigidBodyInfo {
    Shape* shape = nullptr;
    Vector4 position;
    Quaternion rotation;
    MotionType motion_type = MotionType::dynamic;
    float mass = 0.0f;
    Vector4 center_of_mass;
    Vector4 inertia[3];  // rows of the symmetric tensor
    float linear_damping = 0.0f;
    float angular_damping = 0.05f;
    float friction = 0.5f;
    float restitution = 0.4f;
};

class RigidBody final : public ReferencedObject {
public:
    static RigidBody* create(const RigidBodyInfo& info);
    ~RigidBody() override;

    Shape* shape() const { return shape_; }
    MotionType motion_type() const { return motion_type_; }
    World* world() const { return world_; }
    float mass() const { return mass_; }

    Vector4 position() const;
    Quaternion rotation() const;
    Transform transform() const;
    void set_position_and_rotation(const Vector4& position, const Quaternion& rotation);
    Vector4 center_of_mass_world() const;

    Vector4 linear_velocity() const;
    Vector4 angular_velocity() const;
    void set_linear_velocity(const Vector4& velocity);
    void set_angular_velocity(const Vector4& velocity);
    // An impulse at the centre of mass.
    void apply_linear_impulse(const Vector4& impulse);

    bool is_active() const;
    void activate();

    // The Bullet body, for the kit's own use.
    btRigidBody* native() const { return body_; }

private:
    friend class World;
    RigidBody() = default;
    Shape* shape_ = nullptr;
    MotionType motion_type_ = MotionType::dynamic;
    float mass_ = 0.0f;
    btCollisionShape* placed_ = nullptr;  // the shape in the principal frame, when it needs placing
    btRigidBody* body_ = nullptr;
    World* world_ = nullptr;
    // From the body's origin to its principal frame.
    float principal_[16] = {};
    bool offset_ = false;
};

struct WorldInfo {
    Vector4 gravity{0.0f, 0.0f, -9.82f, 0.0f};
};

class World final : public ReferencedObject {
public:
    static World* create(const WorldInfo& info);
    ~World() override;

    // Adds a reference; a body in another world is moved. Null is ignored.
    void add_body(RigidBody* body);
    // Drops the world's reference; a body of another world is ignored.
    void remove_body(RigidBody* body);
    const std::vector<RigidBody*>& bodies() const { return bodies_; }

    // One simulation step of dt seconds.
    void step(float dt);

    // The world's fixed body (no shape), which constraints may attach to.
    RigidBody* fixed_body() const { return fixed_body_; }
    Vector4 gravity() const;

private:
    friend class RigidBody;
    World() = default;
    struct Parts;
    Parts* parts_ = nullptr;
    std::vector<RigidBody*> bodies_;
    RigidBody* fixed_body_ = nullptr;
};

}  // namespace kvr::rigid_body
