#include "platform/rigid_body/kit_constraints.h"

#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofConstraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/ConstraintSolver/btSliderConstraint.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

#include "platform/rigid_body/bullet_convert.h"
#include "platform/rigid_body/kit_world.h"

namespace kvr::rigid_body {

namespace {

constexpr float plain_correction = 0.2f;

Constraint* refused(const char* message) {
    report_error(0x5a3e0010, message, __FILE__, __LINE__);
    return nullptr;
}

const btTransform& frame_of(const RigidBody* body) { return body->native()->getCenterOfMassTransform(); }

// A point of the body's own frame in Bullet's frame of the body (its
// principal frame at the centre of mass).
btVector3 native_point(const RigidBody* body, const Vector4& point) {
    return frame_of(body).invXform(to_bullet(transform_point(body->transform(), point)));
}

btVector3 unit_or(const btVector3& v, const btVector3& fallback) {
    const btScalar length = v.length();
    return length > 1e-6f ? v / length : fallback;
}

// A world frame at the pivot whose column `primary` is the axis; column
// `primary + 1` follows `hint` where it can.
btTransform world_frame(const btVector3& pivot, const btVector3& axis, int primary, const btVector3* hint = nullptr) {
    const btVector3 a = unit_or(axis, btVector3(0, 0, 1));
    btVector3 b;
    btVector3 c;
    btPlaneSpace1(a, b, c);
    if (hint != nullptr) {
        const btVector3 across = *hint - a * a.dot(*hint);
        if (across.length2() > 1e-12f) {
            b = across.normalized();
            c = a.cross(b);
        }
    }
    btMatrix3x3 basis;
    const btVector3 columns[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const btVector3& column = columns[(i - primary + 3) % 3];
        basis[0][i] = column.x();
        basis[1][i] = column.y();
        basis[2][i] = column.z();
    }
    return btTransform(basis, pivot);
}

// The effective inertia (or mass, linear) of the pair against motion
// along a world direction; infinite when neither can move.
btScalar effective_inertia(const btRigidBody& a, const btRigidBody& b, const btVector3& axis, bool angular) {
    btScalar inverse = 0;
    for (const btRigidBody* body : {&a, &b}) {
        inverse += angular ? axis.dot(body->getInvInertiaTensorWorld() * axis) : body->getInvMass();
    }
    return inverse > 0 ? 1 / inverse : SIMD_INFINITY;
}

// The speed at which a spring-damper motor closes a gap this step.
btScalar motor_speed(const SpringDamperMotor& motor, btScalar gap, btScalar inertia, float dt) {
    const btScalar closing = gap / dt;
    if (!(motor.spring_term > 0.0f) || !std::isfinite(inertia)) return closing;
    const btScalar natural = std::sqrt(1 / (motor.spring_term * inertia));
    const btScalar damping_ratio = motor.damping * std::sqrt(motor.spring_term / inertia) * 0.5f;
    const btScalar speed = gap * natural / (1 + damping_ratio);
    return std::abs(speed) < std::abs(closing) ? speed : closing;
}

// A stiff spring: one row that keeps the distance between two points.
class DistanceJoint final : public btTypedConstraint {
public:
    DistanceJoint(btRigidBody& a, btRigidBody& b, const btVector3& pivot_a, const btVector3& pivot_b)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), pivot_a_(pivot_a), pivot_b_(pivot_b) {
        length_ = (a.getCenterOfMassTransform() * pivot_a - b.getCenterOfMassTransform() * pivot_b).length();
    }

    btScalar length() const { return length_; }

    void getInfo1(btConstraintInfo1* info) override {
        info->m_numConstraintRows = 1;
        info->nub = 5;
    }

    void getInfo2(btConstraintInfo2* info) override {
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btTransform& tb = m_rbB.getCenterOfMassTransform();
        const btVector3 pa = ta * pivot_a_;
        const btVector3 pb = tb * pivot_b_;
        const btVector3 d = pb - pa;
        const btScalar distance = d.length();
        const btVector3 n = distance > 1e-6f ? d / distance : btVector3(1, 0, 0);
        const btVector3 angular_a = (pa - ta.getOrigin()).cross(n);
        const btVector3 angular_b = (pb - tb.getOrigin()).cross(n);
        for (int i = 0; i < 3; ++i) {
            info->m_J1linearAxis[i] = n[i];
            info->m_J1angularAxis[i] = angular_a[i];
            info->m_J2linearAxis[i] = -n[i];
            info->m_J2angularAxis[i] = -angular_b[i];
        }
        const btScalar erp = has_erp_ ? erp_ : info->erp;
        info->m_constraintError[0] = info->fps * erp * (distance - length_);
        if (has_cfm_) info->cfm[0] = cfm_;
    }

    void setParam(int num, btScalar value, int) override {
        if (num == BT_CONSTRAINT_ERP || num == BT_CONSTRAINT_STOP_ERP) {
            erp_ = value;
            has_erp_ = true;
        } else if (num == BT_CONSTRAINT_CFM || num == BT_CONSTRAINT_STOP_CFM) {
            cfm_ = value;
            has_cfm_ = true;
        }
    }

    btScalar getParam(int num, int) const override {
        return num == BT_CONSTRAINT_ERP || num == BT_CONSTRAINT_STOP_ERP ? erp_ : cfm_;
    }

private:
    btVector3 pivot_a_;
    btVector3 pivot_b_;
    btScalar length_ = 0;
    btScalar erp_ = plain_correction;
    btScalar cfm_ = 0;
    bool has_erp_ = false;
    bool has_cfm_ = false;
};

// Frames of a joint made in world space: the same world frame seen from
// each body.
struct Frames {
    btTransform a;
    btTransform b;
};

Frames frames_of(const RigidBody* a, const RigidBody* b, const btTransform& world) {
    return {frame_of(a).inverse() * world, frame_of(b).inverse() * world};
}

btHingeConstraint* make_hinge(const RigidBody* a, const RigidBody* b, const Vector4& pivot, const Vector4& axis) {
    const Frames frames = frames_of(a, b, world_frame(to_bullet(pivot), to_bullet(axis), 2));
    return new btHingeConstraint(*a->native(), *b->native(), frames.a, frames.b);
}

btConeTwistConstraint* make_ragdoll(const RigidBody* a, const RigidBody* b, const Vector4& pivot,
                                    const Vector4& twist_axis, const Vector4& plane_axis,
                                    const RagdollLimits& limits) {
    const btVector3 across = to_bullet(plane_axis);
    const btTransform rest = world_frame(to_bullet(pivot), to_bullet(twist_axis), 0, &across);
    const btScalar plane_min = std::asin(std::clamp(limits.plane_min_sine, -1.0f, 1.0f));
    const btScalar plane_max = std::asin(std::clamp(limits.plane_max_sine, -1.0f, 1.0f));
    const btScalar cone = std::acos(std::clamp(limits.cone_cosine, -1.0f, 1.0f));
    // Each range about its middle: A's frame turned to the middles.
    const btScalar tilt = (plane_min + plane_max) * 0.5f;
    const btScalar twist = (limits.twist_min + limits.twist_max) * 0.5f;
    btTransform turned = rest;
    turned.setBasis(rest.getBasis() * btMatrix3x3(btQuaternion(btVector3(0, 0, 1), tilt)) *
                    btMatrix3x3(btQuaternion(btVector3(1, 0, 0), twist)));
    auto* joint = new btConeTwistConstraint(*a->native(), *b->native(), frame_of(a).inverse() * turned,
                                            frame_of(b).inverse() * rest);
    const btScalar plane_half = std::max<btScalar>((plane_max - plane_min) * 0.5f, 0);
    const btScalar twist_half = std::max<btScalar>((limits.twist_max - limits.twist_min) * 0.5f, 0);
    joint->setLimit(std::min(cone, plane_half), cone, twist_half);
    return joint;
}

btSliderConstraint* make_slide(const RigidBody* a, const RigidBody* b, const btTransform& frame_a,
                               const btTransform& frame_b, float minimum, float maximum) {
    auto* joint = new btSliderConstraint(*a->native(), *b->native(), frame_a, frame_b, true);
    joint->setLowerLinLimit(minimum);
    joint->setUpperLinLimit(maximum);
    joint->setLowerAngLimit(0);
    joint->setUpperAngLimit(0);
    return joint;
}

bool usable(const Vector4& v) { return finite(v); }

}  // namespace

Constraint* Constraint::joint(ConstraintKind kind, RigidBody* a, RigidBody* b) {
    if (a == nullptr || b == nullptr || a == b) return refused("Constraint needs two different bodies");
    auto* made = new Constraint(kind);
    made->a_ = a;
    made->b_ = b;
    a->add_reference();
    b->add_reference();
    return made;
}

// A world holds a reference to each of its constraints: none goes while in
// one.
Constraint::~Constraint() {
    delete native_;
    release(inner_);
    release(motor_);
    release(a_);
    release(b_);
}

Constraint* Constraint::ball_and_socket(RigidBody* a, RigidBody* b, const Vector4& pivot_in_a,
                                        const Vector4& pivot_in_b) {
    if (!usable(pivot_in_a) || !usable(pivot_in_b)) return refused("Constraint values not finite");
    Constraint* made = joint(ConstraintKind::ball_and_socket, a, b);
    if (made == nullptr) return nullptr;
    made->native_ = new btPoint2PointConstraint(*a->native(), *b->native(), native_point(a, pivot_in_a),
                                                native_point(b, pivot_in_b));
    return made;
}

Constraint* Constraint::hinge(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& axis) {
    if (!usable(pivot) || !usable(axis)) return refused("Constraint values not finite");
    Constraint* made = joint(ConstraintKind::hinge, a, b);
    if (made == nullptr) return nullptr;
    made->native_ = make_hinge(a, b, pivot, axis);
    return made;
}

Constraint* Constraint::limited_hinge(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& axis,
                                      float min_angle, float max_angle, float friction) {
    if (!usable(pivot) || !usable(axis) || !std::isfinite(min_angle) || !std::isfinite(max_angle) ||
        !std::isfinite(friction))
        return refused("Constraint values not finite");
    Constraint* made = joint(ConstraintKind::limited_hinge, a, b);
    if (made == nullptr) return nullptr;
    btHingeConstraint* hinge = make_hinge(a, b, pivot, axis);
    hinge->setLimit(min_angle, max_angle);
    made->native_ = hinge;
    made->lower_ = min_angle;
    made->upper_ = max_angle;
    made->friction_ = friction;
    return made;
}

Constraint* Constraint::powered_hinge(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& axis,
                                      float min_angle, float max_angle, float friction, SpringDamperMotor* motor,
                                      bool, bool) {
    if (motor == nullptr) return refused("Powered constraint without a motor");
    Constraint* made = limited_hinge(a, b, pivot, axis, min_angle, max_angle, friction);
    if (made == nullptr) return nullptr;
    made->kind_ = ConstraintKind::powered_hinge;
    made->motor_ = motor;
    motor->add_reference();
    return made;
}

Constraint* Constraint::stiff_spring(RigidBody* a, RigidBody* b, const Vector4& pivot_a, const Vector4& pivot_b) {
    if (!usable(pivot_a) || !usable(pivot_b)) return refused("Constraint values not finite");
    Constraint* made = joint(ConstraintKind::stiff_spring, a, b);
    if (made == nullptr) return nullptr;
    auto* spring = new DistanceJoint(*a->native(), *b->native(), frame_of(a).invXform(to_bullet(pivot_a)),
                                     frame_of(b).invXform(to_bullet(pivot_b)));
    made->native_ = spring;
    made->lower_ = made->upper_ = spring->length();
    return made;
}

Constraint* Constraint::ragdoll(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& twist_axis,
                                const Vector4& plane_axis, const RagdollLimits& limits) {
    if (!usable(pivot) || !usable(twist_axis) || !usable(plane_axis)) return refused("Constraint values not finite");
    Constraint* made = joint(ConstraintKind::ragdoll, a, b);
    if (made == nullptr) return nullptr;
    made->native_ = make_ragdoll(a, b, pivot, twist_axis, plane_axis, limits);
    made->lower_ = limits.twist_min;
    made->upper_ = limits.twist_max;
    made->friction_ = limits.friction;
    return made;
}

Constraint* Constraint::powered_ragdoll(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& twist_axis,
                                        const Vector4& plane_axis, const RagdollLimits& limits,
                                        SpringDamperMotor* motor, const Quaternion& target) {
    if (motor == nullptr) return refused("Powered constraint without a motor");
    Constraint* made = ragdoll(a, b, pivot, twist_axis, plane_axis, limits);
    if (made == nullptr) return nullptr;
    made->kind_ = ConstraintKind::powered_ragdoll;
    made->motor_ = motor;
    motor->add_reference();
    auto* joint = static_cast<btConeTwistConstraint*>(made->native_);
    btQuaternion rotation = to_bullet(target);
    if (rotation.length2() < 1e-12f) rotation = btQuaternion::getIdentity();
    joint->setMotorTargetInConstraintSpace(rotation.normalized());
    joint->setDamping(motor->damping);
    joint->enableMotor(true);
    return made;
}

Constraint* Constraint::prismatic(RigidBody* a, RigidBody* b, const Vector4& pivot, const Vector4& axis,
                                  float minimum, float maximum, float friction) {
    if (!usable(pivot) || !usable(axis) || !std::isfinite(minimum) || !std::isfinite(maximum) ||
        !std::isfinite(friction))
        return refused("Constraint values not finite");
    Constraint* made = joint(ConstraintKind::prismatic, a, b);
    if (made == nullptr) return nullptr;
    const Frames frames = frames_of(a, b, world_frame(to_bullet(pivot), to_bullet(axis), 0));
    btSliderConstraint* slide = make_slide(a, b, frames.a, frames.b, minimum, maximum);
    if (friction > 0.0f) {
        slide->setPoweredLinMotor(true);
        slide->setTargetLinMotorVelocity(0);
        slide->setMaxLinMotorForce(friction);
    }
    made->native_ = slide;
    made->lower_ = minimum;
    made->upper_ = maximum;
    made->friction_ = friction;
    return made;
}

Constraint* Constraint::generic(RigidBody* a, RigidBody* b, const GenericSlide& slide, SpringDamperMotor* motor) {
    if (motor == nullptr) return refused("Powered constraint without a motor");
    for (const Vector4& v : {slide.pivot_a, slide.pivot_b, slide.linear_basis[0], slide.linear_basis[1],
                             slide.linear_basis[2]}) {
        if (!usable(v)) return refused("Constraint values not finite");
    }
    Constraint* made = joint(ConstraintKind::generic, a, b);
    if (made == nullptr) return nullptr;
    // The basis in A's own frame, then in Bullet's frames of both bodies.
    btMatrix3x3 basis;
    for (int c = 0; c < 3; ++c) {
        const Vector4 world = rotate(a->transform().rotation, slide.linear_basis[c]);
        const btVector3 column = unit_or(frame_of(a).getBasis().transpose() * to_bullet(world), btVector3(1, 0, 0));
        for (int r = 0; r < 3; ++r) basis[r][c] = column[r];
    }
    const btTransform frame_a(basis, native_point(a, slide.pivot_a));
    btTransform frame_b = frame_of(b).inverse() * frame_of(a) * frame_a;
    frame_b.setOrigin(native_point(b, slide.pivot_b));
    btSliderConstraint* joint = make_slide(a, b, frame_a, frame_b, slide.minimum, slide.maximum);
    joint->setPoweredLinMotor(true);
    made->native_ = joint;
    made->lower_ = slide.minimum;
    made->upper_ = slide.maximum;
    made->motor_ = motor;
    motor->add_reference();
    return made;
}

Constraint* Constraint::angular_limit(RigidBody* a, RigidBody* b, float minimum, float maximum) {
    if (!std::isfinite(minimum) || !std::isfinite(maximum)) return refused("Constraint values not finite");
    Constraint* made = joint(ConstraintKind::angular_limit, a, b);
    if (made == nullptr) return nullptr;
    // Each body's own frame, in Bullet's frame of that body.
    const btTransform own_a = to_bullet(a->principal_frame()).inverse();
    const btTransform own_b = to_bullet(b->principal_frame()).inverse();
    auto* joint = new btGeneric6DofConstraint(*a->native(), *b->native(), own_a, own_b, true);
    // A lower limit above the upper one leaves the axis free.
    joint->setLinearLowerLimit(btVector3(1, 1, 1));
    joint->setLinearUpperLimit(btVector3(0, 0, 0));
    joint->setAngularLowerLimit(btVector3(1, minimum, 1));
    joint->setAngularUpperLimit(btVector3(0, maximum, 0));
    made->native_ = joint;
    made->lower_ = minimum;
    made->upper_ = maximum;
    return made;
}

void Constraint::set_target_frame(const Rotation& frame_in_a) {
    if (kind_ != ConstraintKind::angular_limit) return;
    auto* joint = static_cast<btGeneric6DofConstraint*>(native_);
    btTransform frame_a = to_bullet(a_->principal_frame()).inverse();
    frame_a.setBasis(frame_a.getBasis() * to_bullet(frame_in_a));
    joint->setFrames(frame_a, joint->getFrameOffsetB());
}

Constraint* Constraint::malleable(Constraint* inner) {
    if (inner == nullptr) return refused("Wrapper without a constraint");
    auto* made = new Constraint(ConstraintKind::malleable);
    made->inner_ = inner;
    inner->add_reference();
    return made;
}

Constraint* Constraint::breakable(World* world, Constraint* inner) {
    if (inner == nullptr) return refused("Wrapper without a constraint");
    auto* made = new Constraint(ConstraintKind::breakable);
    made->inner_ = inner;
    made->breaking_world_ = world;
    inner->add_reference();
    made->threshold_ = SIMD_INFINITY;
    return made;
}

RigidBody* Constraint::body_a() const { return inner_ != nullptr ? inner_->body_a() : a_; }
RigidBody* Constraint::body_b() const { return inner_ != nullptr ? inner_->body_b() : b_; }

btTypedConstraint* Constraint::native() const { return inner_ != nullptr ? inner_->native() : native_; }

float Constraint::position() const {
    switch (kind_) {
        case ConstraintKind::hinge:
        case ConstraintKind::limited_hinge:
        case ConstraintKind::powered_hinge:
            return static_cast<btHingeConstraint*>(native_)->getHingeAngle();
        case ConstraintKind::prismatic:
        case ConstraintKind::generic: {
            auto* slide = static_cast<btSliderConstraint*>(native_);
            slide->calculateTransforms(frame_of(a_), frame_of(b_));
            return slide->getLinearPos();
        }
        default:
            return 0.0f;
    }
}

void Constraint::set_stiffness(float stiffness) {
    stiffness_ = stiffness;
    btTypedConstraint* joint = native();
    const btScalar erp = plain_correction * std::clamp(stiffness, 0.0f, 1.0f);
    // Cone twists and slides take their parameters per axis.
    for (int axis = -1; axis < 6; ++axis) {
        const bool per_axis = joint->getConstraintType() == CONETWIST_CONSTRAINT_TYPE ||
                              joint->getConstraintType() == SLIDER_CONSTRAINT_TYPE;
        if ((axis < 0) == per_axis) continue;
        joint->setParam(BT_CONSTRAINT_ERP, erp, axis);
        joint->setParam(BT_CONSTRAINT_STOP_ERP, erp, axis);
    }
}

void Constraint::set_damping(float damping) {
    damping_ = damping;
    btTypedConstraint* joint = native();
    const btScalar cfm = (1.0f - std::clamp(damping, 0.0f, 1.0f)) * 0.1f;
    for (int axis = -1; axis < 6; ++axis) {
        const bool per_axis = joint->getConstraintType() == CONETWIST_CONSTRAINT_TYPE ||
                              joint->getConstraintType() == SLIDER_CONSTRAINT_TYPE;
        if ((axis < 0) == per_axis) continue;
        joint->setParam(BT_CONSTRAINT_CFM, cfm, axis);
        joint->setParam(BT_CONSTRAINT_STOP_CFM, cfm, axis);
    }
}

void Constraint::set_threshold(float squared_impulse) {
    threshold_ = squared_impulse;
    native()->setBreakingImpulseThreshold(std::sqrt(std::max(squared_impulse, 0.0f)));
}

bool Constraint::broken() const { return kind_ == ConstraintKind::breakable && !native()->isEnabled(); }

void Constraint::mend() {
    if (kind_ == ConstraintKind::breakable) native()->setEnabled(true);
}

void Constraint::prepare(float dt) {
    if (inner_ != nullptr) {
        inner_->prepare(dt);
        return;
    }
    switch (kind_) {
        case ConstraintKind::limited_hinge:
        case ConstraintKind::powered_hinge: {
            auto* hinge = static_cast<btHingeConstraint*>(native_);
            if (motor_ != nullptr) {
                const btVector3 axis = frame_of(a_).getBasis() * hinge->getAFrame().getBasis().getColumn(2);
                const btScalar inertia = effective_inertia(*a_->native(), *b_->native(), axis, true);
                const btScalar gap = motor_->target - hinge->getHingeAngle();
                hinge->enableAngularMotor(true, motor_speed(*motor_, gap, inertia, dt), motor_->max_force * dt);
            } else if (friction_ > 0.0f) {
                hinge->enableAngularMotor(true, 0, friction_ * dt);
            }
            break;
        }
        case ConstraintKind::powered_ragdoll:
            static_cast<btConeTwistConstraint*>(native_)->setMaxMotorImpulse(motor_->max_force * dt);
            break;
        case ConstraintKind::generic: {
            auto* slide = static_cast<btSliderConstraint*>(native_);
            const btVector3 axis = frame_of(a_).getBasis() * slide->getFrameOffsetA().getBasis().getColumn(0);
            const btScalar mass = effective_inertia(*a_->native(), *b_->native(), axis, false);
            const btScalar gap = motor_->target - position();
            slide->setTargetLinMotorVelocity(motor_speed(*motor_, gap, mass, dt));
            slide->setMaxLinMotorForce(motor_->max_force);
            break;
        }
        default:
            break;
    }
}

}  // namespace kvr::rigid_body
