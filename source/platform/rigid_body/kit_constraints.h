// The kit's constraints: joints that hold two rigid bodies together, in
// metres and radians, and the two wrappers that soften a joint (malleable)
// or let it break (breakable).
//
// Makers take two distinct rigid bodies; the joint holds a reference to
// each (so a body stays valid while a joint names it) and the maker holds
// one reference to the joint. A wrapper holds a reference to what it wraps
// and answers the wrapper's kind; the joint it wraps is inner(). Motors
// are kit objects as well: a joint holds one reference to its motor.
//
// Joints made in world space take the bodies' current placements: their
// angles and positions read 0 in the pose they were made in. A world adds
// a constraint and every step drives its motors and friction
// (kit_world.h); bodies joined by a constraint in a world do not collide
// with each other.
//
// How the joints behave (Bullet underneath, see docs/rigid_body_kit.md):
// - a spring-damper motor drives its joint towards `target` at the speed
//   that a spring of stiffness 1 / spring_term against the joint's
//   effective inertia would, slowed by `damping` and never faster than
//   closes the gap in one step; its force (torque) stays within max_force;
// - a hinge's or slide's friction is a force (torque) that resists motion
//   up to its value; a ragdoll joint keeps its friction but does not apply
//   it;
// - a ragdoll limits its twist axis to the cone, to the band between the
//   plane limits (sines of the angles from the plane across the plane
//   axis) and its twist to the twist limits, each range centred where the
//   limits put it;
// - a malleable wrapper corrects stiffness x 20% of the joint's error per
//   step (1 by default: the plain joint's 20%) and, with a damping below
//   1, lets the joint give way (constraint force mixing (1 - damping) / 10);
// - a breakable wrapper breaks in the step in which one of the joint's
//   rows needs an impulse whose square reaches the threshold; broken, it
//   stops acting, and with remove_when_broken its world takes it out after
//   that step. Adding it to a world again mends it.
//
// Makers answer null, and report through the kit's error handler, for a
// missing or repeated body or values that are not finite. Main thread
// only.
#pragma once

#include <cstdint>

#include "platform/rigid_body/kit_base.h"
#include "platform/rigid_body/kit_types.h"

class btTypedConstraint;

namespace kvr::rigid_body {

class RigidBody;
class World;

enum class ConstraintKind : std::int32_t {
    ball_and_socket,
    hinge,
    limited_hinge,
    powered_hinge,
    stiff_spring,
    ragdoll,
    powered_ragdoll,
    prismatic,
    generic,
    malleable,
    breakable,
    angular_limit,
};

class SpringDamperMotor final : public ReferencedObject {
public:
    float target = 0.0f;       // radians, or metres along a slide
    float spring_term = 0.0f;  // 1 / stiffness; 0: as stiff as max_force allows
    float max_force = 0.0f;
    float damping = 0.0f;
};

// Twist about the twist axis, the twist axis's tilt across the plane (the
// plane whose normal is the plane axis) and its cone about its rest
// direction.
struct RagdollLimits {
    float twist_min = 0.0f;
    float twist_max = 0.0f;
    float plane_min_sine = 0.0f;
    float plane_max_sine = 0.0f;
    float cone_cosine = 1.0f;
    float friction = 0.0f;
};

// The powered slide of a generic constraint: every rotation locked, two
// directions of its linear basis locked, the first limited and driven.
struct GenericSlide {
    Vector4 pivot_a;       // in A's frame
    Vector4 pivot_b;       // in B's frame
    Vector4 linear_basis[3];  // in A's frame; [0] slides
    float minimum = 0.0f;
    float maximum = 0.0f;
};

class Constraint final : public ReferencedObject {
public:
    // Pivots in each body's own frame.
    static Constraint* ball_and_socket(RigidBody* a, RigidBody* b, const Vector4& pivot_in_a,
                                       const Vector4& pivot_in_b);
    // World space, from the bodies' placements now.
    static Constraint* hinge(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& axis);
    static Constraint* limited_hinge(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& axis,
                                     float min_angle, float max_angle, float friction);
    static Constraint* powered_hinge(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& axis,
                                     float min_angle, float max_angle, float friction, SpringDamperMotor* motor,
                                     bool first_option, bool second_option);
    // Keeps the distance the two points have now.
    static Constraint* stiff_spring(RigidBody* a, RigidBody* b, const Vector4& pivot_a, const Vector4& pivot_b);
    static Constraint* ragdoll(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& twist_axis,
                               const Vector4& plane_axis, const RagdollLimits& limits);
    // The motor acts on all three rotations, towards the target rotation of
    // B relative to A (in the joint's frame).
    static Constraint* powered_ragdoll(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& twist_axis,
                                       const Vector4& plane_axis, const RagdollLimits& limits,
                                       SpringDamperMotor* motor, const Quaternion& target);
    static Constraint* prismatic(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& axis,
                                 float minimum, float maximum, float friction);
    static Constraint* generic(RigidBody* a, RigidBody* b, const GenericSlide& slide, SpringDamperMotor* motor);
    // Keeps B's turn about the y axis of a target frame within the limits
    // (radians) and leaves the other two turns and all motion free. The
    // target frame is given in A's own frame (set_target_frame) and is
    // compared with B's own frame; both start as A's and B's own frames.
    static Constraint* angular_limit(RigidBody* a, RigidBody* b, float minimum, float maximum);
    static Constraint* malleable(Constraint* inner);
    static Constraint* breakable(World* world, Constraint* inner);

    ~Constraint() override;

    ConstraintKind kind() const { return kind_; }
    RigidBody* body_a() const;
    RigidBody* body_b() const;
    // The world the constraint is in; null when in none.
    World* world() const { return world_; }
    // What a wrapper wraps; null for a joint.
    Constraint* inner() const { return inner_; }
    // The joint's motor, null without one; a wrapper answers null.
    SpringDamperMotor* motor() const { return motor_; }

    // Hinges: the angle about the axis since the joint was made; a slide:
    // its position along the axis; others 0.
    float position() const;
    float lower_limit() const { return lower_; }
    float upper_limit() const { return upper_; }
    float friction() const { return friction_; }
    // A stiff spring's rest length.
    float rest_length() const { return lower_; }

    // Angular limits: the frame B's own is held to, in A's own frame.
    void set_target_frame(const Rotation& frame_in_a);

    // Malleable wrappers.
    void set_stiffness(float stiffness);
    void set_damping(float damping);
    float stiffness() const { return stiffness_; }
    float damping() const { return damping_; }
    // Breakable wrappers.
    void set_threshold(float squared_impulse);
    float threshold() const { return threshold_; }
    void set_remove_when_broken(bool remove) { remove_when_broken_ = remove; }
    bool remove_when_broken() const { return remove_when_broken_; }
    bool broken() const;

    // The Bullet constraint, for the kit's own use (a wrapper's is its
    // joint's).
    btTypedConstraint* native() const;

private:
    friend class World;
    explicit Constraint(ConstraintKind kind) : kind_(kind) {}
    static Constraint* joint(ConstraintKind kind, RigidBody* a, RigidBody* b);
    // Motors and friction for the coming step.
    void prepare(float dt);
    void mend();

    ConstraintKind kind_;
    RigidBody* a_ = nullptr;
    RigidBody* b_ = nullptr;
    btTypedConstraint* native_ = nullptr;
    Constraint* inner_ = nullptr;
    SpringDamperMotor* motor_ = nullptr;
    World* world_ = nullptr;
    World* breaking_world_ = nullptr;
    float lower_ = 0.0f;
    float upper_ = 0.0f;
    float friction_ = 0.0f;
    float stiffness_ = 1.0f;
    float damping_ = 1.0f;
    float threshold_ = 0.0f;
    bool remove_when_broken_ = false;
};

}  // namespace kvr::rigid_body
