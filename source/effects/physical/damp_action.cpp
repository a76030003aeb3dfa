// The damp action: steering a body or a unit to a velocity, a position,
// an orientation and an angular velocity.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/physical/physics_effects.h"
#include "game/units/unit.h"
#include "physics/physic.h"
#include "scene/model/scene_model.h"
#include "utility/objects/collector.h"

namespace kvr::physics_effects {

namespace {

// `v` no longer than `limit`.
Vector3 clamped(const Vector3& v, float limit) {
    return v.length_squared() > limit * limit ? v.normalized() * limit : v;
}

// What the steering reads and drives: a body, or a unit through its mover
// and bodies.
struct BodyTarget {
    Body& body;
    Vector3 position() const { return body.position(); }
    Vector3 velocity() const { return body.velocity(); }
    Vector3 angular_velocity() const { return body.angular_velocity(); }
    GQuat rotation() const { return body.rotation(); }
    void set_velocity(const Vector3& v) const { body.set_velocity(v); }
    void set_angular_velocity(const Vector3& w) const { body.set_angular_velocity(w); }
    void apply_angular_acceleration(const Vector3& a) const { body.apply_angular_acceleration(a); }
};

struct UnitTarget {
    Unit& unit;
    Vector3 position() const { return unit.local_position(); }
    Vector3 velocity() const { return unit.velocity(); }
    Vector3 angular_velocity() const { return unit.angular_velocity(); }
    GQuat rotation() const { return unit.local_rotation(); }
    template <class Set>
    void each_body(Set set) const {
        if (const SceneModel* model = unit.scene_model()) {
            for (const auto& body : model->bodies()) {
                if (body->in_world()) set(*body);
            }
        }
    }
    void set_velocity(const Vector3& v) const {
        each_body([&v](Body& body) { body.set_velocity(v); });
    }
    void set_angular_velocity(const Vector3& w) const {
        each_body([&w](Body& body) { body.set_angular_velocity(w); });
    }
    void apply_angular_acceleration(const Vector3& a) const { unit.apply_angular_acceleration(a); }
};

class DampActionInstance final : public ActionInstance {
public:
    explicit DampActionInstance(const DampAction& action) : action_(action) {}

    void apply_to_body(EffectContext& context, Body& body, const PhysicsEffectAnchor&) override {
        apply(context, BodyTarget{body});
    }
    void apply_to_unit(EffectContext& context, Unit& unit, const PhysicsEffectAnchor&) override {
        apply(context, UnitTarget{unit});
    }

private:
    template <class Target>
    void apply(EffectContext& context, const Target& target) {
        const float dt = context.step_length;
        if (dt == 0.0f) return;
        const float time = context.number(action_.time.program);
        if (action_.position.given) {
            const Vector3 gap = context.vector(action_.position.program) - target.position();
            const Vector3 goal = goal_velocity(context, gap, target.velocity(), time == 0.0f ? 2.0f * dt : time);
            if (time == 0.0f) target.set_velocity(goal);
            else steer(context, target, goal, time / 2.0f);
        }
        if (action_.velocity.given) {
            const Vector3 goal = context.vector(action_.velocity.program);
            if (time == 0.0f) target.set_velocity(goal);
            else steer(context, target, goal, time);
        }
        if (action_.up.given || action_.forward.given) orient(context, target, time, dt);
        if (action_.angular_velocity.given) {
            const Vector3 goal = context.vector(action_.angular_velocity.program);
            if (time == 0.0f) target.set_angular_velocity(goal);
            else target.apply_angular_acceleration((goal - target.angular_velocity()) / time);
        }
    }

    // The velocity that closes the gap over `span` seconds: whole, across
    // the line (keeping the motion along it) or along the plane's normal
    // (keeping the motion in the plane).
    Vector3 goal_velocity(EffectContext& context, const Vector3& gap, const Vector3& velocity, float span) const {
        if (action_.line.given) {
            const Vector3 line = context.vector(action_.line.program);
            return line * Vector3::dot(velocity, line) + (gap - line * Vector3::dot(gap, line)) / span;
        }
        if (action_.plane.given) {
            const Vector3 normal = context.vector(action_.plane.program);
            return (velocity - normal * Vector3::dot(velocity, normal)) + normal * Vector3::dot(gap, normal) / span;
        }
        return gap / span;
    }

    void accelerate(EffectContext& context, Body& body, const Vector3& a) const {
        if (action_.at.given) body.apply_acceleration_at(a, context.vector(action_.at.program));
        else body.apply_acceleration(a);
    }

    void steer(EffectContext& context, const BodyTarget& target, const Vector3& goal, float tau) const {
        Body& body = target.body;
        const Vector3 wanted = (goal - body.velocity()) / (tau / 2.0f);
        const float limit = context.number(action_.max_acceleration.program);
        const float share = context.number(action_.share.program);
        // Joined bodies hold the body back: with a share it may pull
        // harder, by their mass over its own.
        const float own_mass = body.mass();
        const float ratio = share == 0.0f ? 1.0f
                            : own_mass > 0.0f ? body.constrained_mass() / own_mass
                                              : INFINITY;
        const float factor = (ratio - 1.0f) * (1.0f - share) + 1.0f;
        const Vector3 shared = clamped(wanted * share, limit);
        accelerate(context, body, std::isinf(factor) ? wanted : clamped(wanted, factor * limit));
        if (share == 0.0f) return;
        static std::vector<Body*> joined;
        joined.clear();
        VectorCollector<Body*> collector(joined);
        body.collect_constrained_bodies(collector);
        const std::vector<Body*> bodies = joined;
        for (Body* other : bodies) accelerate(context, *other, shared);
    }

    // Units clamp to the bound alone and share nothing.
    void steer(EffectContext& context, const UnitTarget& target, const Vector3& goal, float tau) const {
        const Vector3 wanted = (goal - target.velocity()) / (tau / 2.0f);
        const Vector3 a = clamped(wanted, context.number(action_.max_acceleration.program));
        context.number(action_.share.program);
        if (action_.at.given) target.unit.apply_acceleration_at(a, context.vector(action_.at.program));
        else target.unit.apply_acceleration(a);
    }

    template <class Target>
    void orient(EffectContext& context, const Target& target, float time, float dt) const {
        const GQuat rotation = target.rotation();
        const Matrix4 m = rotation.to_matrix();
        Vector3 up = action_.up.given ? context.vector(action_.up.program) : matrix_row(m, 2);
        Vector3 forward = action_.forward.given ? context.vector(action_.forward.program) : matrix_row(m, 1);
        // The given direction wins; the other is made square to it.
        if (action_.up.given) forward = (forward - up * Vector3::dot(forward, up)).normalized();
        else up = (up - forward * Vector3::dot(up, forward)).normalized();
        Matrix4 goal_frame;
        const Vector3 right = Vector3::cross(forward, up);
        const Vector3 rows[3] = {right, forward, up};
        for (int r = 0; r < 3; ++r) {
            goal_frame.m[r][0] = rows[r].x;
            goal_frame.m[r][1] = rows[r].y;
            goal_frame.m[r][2] = rows[r].z;
        }
        GQuat goal;
        goal.set_from_matrix(goal_frame);
        GQuat inverse = rotation;
        inverse.invert();
        GQuat turn = GQuat::multiply(goal, inverse);
        if (time == 0.0f) {
            Vector3 axis;
            float angle = 0.0f;
            turn.to_axis_angle(axis, angle);
            target.set_angular_velocity(axis * angle / dt);
            return;
        }
        if (turn.w < 0.0f) turn = turn * -1.0f;
        const float half = std::acos(std::clamp(turn.w, -1.0f, 1.0f));
        Vector3 spin;
        if (half > 0.0001f) {
            const float speed = std::min(std::numbers::pi_v<float> / time, 0.4f * half / dt);
            spin = Vector3(turn.x, turn.y, turn.z).normalized() * speed;
        }
        target.apply_angular_acceleration((spin - target.angular_velocity()) / (2.0f * dt));
    }

    const DampAction& action_;
};

}  // namespace

std::unique_ptr<ActionInstance> DampAction::create_instance() const {
    return std::make_unique<DampActionInstance>(*this);
}

}  // namespace kvr::physics_effects
