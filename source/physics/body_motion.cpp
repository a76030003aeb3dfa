// A body and its owner kept in step each frame (keyframed bodies follow,
// dynamic bodies lead, network states blend in), and the commands that move
// a body: forces, impulses, pushes, velocities and mass.
#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/body_description.h"
#include "physics/collectors.h"
#include "physics/physic.h"
#include "physics/physics_units.h"
#include "physics/physics_world.h"
#include "physics/timed_deactivation_table.h"
#include "platform/rigid_body/kit_world.h"
#include "scene/object_3d.h"

namespace kvr {

namespace rb = rigid_body;

namespace {

Vector3 plain(const rb::Vector4& v) { return {v.x, v.y, v.z}; }
rb::Vector4 kit(const Vector3& v) { return {v.x, v.y, v.z, 0.0f}; }

bool finite_pose(const Matrix4& m) {
    for (int r = 0; r < 4; ++r) {
        if (!std::isfinite(m.m[r][0] + m.m[r][1] + m.m[r][2])) return false;
    }
    return true;
}

float speed_of(const rb::Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

rb::Vector4 scaled(const rb::Vector4& v, float s) { return {v.x * s, v.y * s, v.z * s, 0.0f}; }

// Whether two rotations differ by more than the tolerance in a component,
// q and -q being one rotation.
bool turned(const GQuat& a, GQuat b) {
    if ((a.w < 0.0f) != (b.w < 0.0f) || a.w == 0.0f || b.w == 0.0f) b = b * -1.0f;
    return std::fabs(a.x - b.x) > 0.01f || std::fabs(a.y - b.y) > 0.01f || std::fabs(a.z - b.z) > 0.01f ||
           std::fabs(a.w - b.w) > 0.01f;
}

Body::GameClock game_delta_hook = nullptr;
Body::GameClock game_time_hook = nullptr;

// A remainder no longer than this is not run on.
constexpr float least_run_on = 0.001f;

// The pose of the kit's transform, run on by the world's remainder of `t`
// seconds at the body's velocities.
void pose_ahead(const Matrix4& m, const rb::RigidBody& body, float t, GQuat& rotation, Vector3& position) {
    rotation.set_from_matrix(m);
    position = {m.m[3][0], m.m[3][1], m.m[3][2]};
    if (t <= least_run_on) return;
    position = position + from_havok(body.linear_velocity()) * t;
    const Vector3 w = plain(body.angular_velocity()) * t;
    const float angle = std::sqrt(Vector3::dot(w, w));
    if (angle < 0.0001f) return;
    rotation = GQuat::multiply(rotation, GQuat::from_axis_angle(w / angle, angle));
}

// The kit's transform run on as pose_ahead runs it, in matrix form: the
// axes turned about the spin (Rodrigues' formula), with no trip through
// quaternions and their table square roots.
Matrix4 run_on(const Matrix4& m, const rb::RigidBody& body, float t) {
    Matrix4 pose = m;
    const Vector3 move = from_havok(body.linear_velocity()) * t;
    pose.m[3][0] += move.x;
    pose.m[3][1] += move.y;
    pose.m[3][2] += move.z;
    const Vector3 w = plain(body.angular_velocity()) * t;
    const float angle = std::sqrt(Vector3::dot(w, w));
    if (angle < 0.0001f) return pose;
    const Vector3 k = w / angle;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int r = 0; r < 3; ++r) {
        const Vector3 v{m.m[r][0], m.m[r][1], m.m[r][2]};
        const Vector3 turned = v * c + Vector3::cross(k, v) * s + k * (Vector3::dot(k, v) * (1.0f - c));
        pose.m[r][0] = turned.x;
        pose.m[r][1] = turned.y;
        pose.m[r][2] = turned.z;
    }
    return pose;
}

}  // namespace

void Body::set_game_clock(GameClock delta, GameClock time) {
    game_delta_hook = delta;
    game_time_hook = time;
}

float Body::game_delta() { return game_delta_hook != nullptr ? game_delta_hook() : 1.0f / 30.0f; }
float Body::game_time() { return game_time_hook != nullptr ? game_time_hook() : 0.0f; }

void Body::apply_animation() {
    if (motion_type_ == keyframed && owner_ != nullptr && world_ != nullptr) {
        follow_owner();
    } else if (network_driven_) {
        apply_network_state();
    } else if (motion_type_ == dynamic) {
        write_to_owner();
    }
}

void Body::follow_owner() {
    if (world_->frame_time() == 0.0f) return;
    const Vector3 position = owner_->world_position();
    const GQuat rotation = owner_->world_rotation();
    bool re_reference = false;
    if (owner_->world_stamp() != owner_revision_) {
        const Vector3 d = position - latest_position_;
        re_reference = std::fabs(d.x) > 3.0f || std::fabs(d.y) > 3.0f || std::fabs(d.z) > 3.0f ||
                       turned(latest_rotation_, rotation);
    }
    if (re_reference) {
        rest_counter_ = 0;
    } else if (rest_counter_ < 3) {
        ++rest_counter_;
    } else {
        if (rest_counter_ == 3) {
            rigid_body_->set_linear_velocity({});
            rigid_body_->set_angular_velocity({});
            rest_counter_ = 4;
        }
        return;
    }
    put_kit_body(position, rotation);
    owner_revision_ = owner_->world_stamp();
    if (re_reference) {
        latest_position_ = position;
        latest_rotation_ = rotation;
    }
}

void Body::extrapolated_pose(GQuat& rotation, Vector3& position) const {
    if (world_ == nullptr) {
        rotation = Physic::rotation();
        position = Physic::position();
        return;
    }
    pose_ahead(kit_transform(), *rigid_body_, world_->remainder(), rotation, position);
}

void Body::write_pose_to_owner(const GQuat& rotation, const Vector3& position) {
    owner_->set_and_update_world_transform(Matrix4::from_rotation_translation(rotation, position));
    owner_revision_ = owner_->world_stamp();
}

void Body::write_to_owner() {
    if (owner_ == nullptr) return;
    if (world_ == nullptr) {
        previous_position_ = latest_position_;
        previous_rotation_ = latest_rotation_;
        latest_position_ = owner_->world_position();
        latest_rotation_ = owner_->world_rotation();
        // Out of a world the body has no world of its own to ask.
        PhysicsWorld* current = PhysicsWorld::current();
        history_time_ = current != nullptr ? current->frame_time() : 0.0f;
        return;
    }
    if (!rigid_body_->is_active()) return;
    // One read of the kit's transform for the bounds and the pose: every
    // moving body comes here each frame.
    const Matrix4 kit = kit_transform();
    // A turn the kit could not keep finite (a script's torque near the
    // largest float spins it past any number) goes as a place out of bounds
    // does: the owner keeps its last pose, and the spin is dropped.
    if (!finite_pose(kit)) {
        rigid_body_->set_angular_velocity({0.0f, 0.0f, 0.0f, 0.0f});
        set_in_world(false, true);
        return;
    }
    if (!world_->in_bounds({kit.m[3][0], kit.m[3][1], kit.m[3][2]})) {
        set_in_world(false, true);
        return;
    }
    // The kit's transform is the pose (its basis a rotation already), or
    // where it runs on from: every moving body comes here each frame. A
    // velocity past any number runs on to no pose: the kit's own is kept
    // and the velocities are dropped.
    const float ahead = world_->remainder();
    Matrix4 pose = ahead <= least_run_on ? kit : run_on(kit, *rigid_body_, ahead);
    if (!finite_pose(pose)) {
        rigid_body_->set_linear_velocity({0.0f, 0.0f, 0.0f, 0.0f});
        rigid_body_->set_angular_velocity({0.0f, 0.0f, 0.0f, 0.0f});
        pose = kit;
    }
    owner_->set_and_update_world_transform(pose);
    owner_revision_ = owner_->world_stamp();
    // Velocities are read only for a body with a limit.
    const float v = parameters_.max_velocity;
    if (v > 0.0f) {
        const rb::Vector4 linear = rigid_body_->linear_velocity();
        const float s = speed_of(linear);
        if (s >= v * physics_scale && s > 0.0f) rigid_body_->set_linear_velocity(scaled(linear, v / s * physics_scale));
    }
    const float a = parameters_.max_angular_velocity;
    if (a > 0.0f) {
        const rb::Vector4 angular = rigid_body_->angular_velocity();
        const float r = speed_of(angular);
        if (r >= a && r > 0.0f) rigid_body_->set_angular_velocity(scaled(angular, a / r));
    }
}

void Body::write_to_owner_now() {
    if (world_ == nullptr || owner_ == nullptr) return;
    GQuat rotation;
    Vector3 position;
    extrapolated_pose(rotation, position);
    write_pose_to_owner(rotation, position);
}

void Body::move_to_owner() {
    if (owner_ == nullptr) return;
    put_kit_body(owner_->world_position(), owner_->world_rotation());
    owner_revision_ = owner_->world_stamp();
    latest_position_ = owner_->world_position();
    latest_rotation_ = owner_->world_rotation();
}

void Body::sync_with_owner() {
    if ((motion_type_ == keyframed && owner_ != nullptr && world_ != nullptr) || network_driven_) {
        move_to_owner();
    } else if (motion_type_ == dynamic) {
        write_to_owner_now();
    }
}

void Body::set_network_state(const Vector3& position, const GQuat& rotation, const Vector3& linear_velocity,
                             const Vector3& angular_velocity, float time, std::uint16_t sequence) {
    state_position_ = position;
    state_rotation_ = rotation;
    state_linear_velocity_ = linear_velocity;
    state_angular_velocity_ = angular_velocity;
    state_time_ = time;
    state_sequence_ = sequence;
    network_driven_ = true;
    state_pending_ = true;
    blend_frames_ = 5;
}

bool Body::synchronized() const {
    return description_ != nullptr && (description_->body_template().flags & body_flags::synchronized) != 0;
}

void Body::restore_state(const Vector3& position, const GQuat& rotation, const Vector3& linear_velocity,
                         const Vector3& angular_velocity) {
    put_kit_body(position, rotation);
    rigid_body_->set_linear_velocity(to_havok(linear_velocity));
    rigid_body_->set_angular_velocity(kit(angular_velocity));
    if (motion_type_ == dynamic && owner_ != nullptr) {
        owner_->set_world_transform(Matrix4::from_rotation_translation(rotation, position));
        owner_->update_world_transform();
    }
    network_driven_ = true;
    blend_frames_ = 0;
}

void Body::apply_network_state() {
    if (world_ != nullptr && world_->frame_time() == 0.0f) {
        network_driven_ = false;
        write_to_owner();
        return;
    }
    if (world_ == nullptr) {
        network_driven_ = false;
        return;
    }
    if (state_pending_) {
        rigid_body_->activate();
        put_kit_body(state_position_, state_rotation_);
        rigid_body_->set_linear_velocity(to_havok(state_linear_velocity_));
        rigid_body_->set_angular_velocity(kit(state_angular_velocity_));
        state_pending_ = false;
    }
    if (blend_frames_ > 1 && owner_ != nullptr) {
        GQuat rotation;
        Vector3 position;
        extrapolated_pose(rotation, position);
        const float w = 1.0f / static_cast<float>(blend_frames_);
        --blend_frames_;
        position = position * w + owner_->world_position() * (1.0f - w);
        rotation = GQuat::slerp(owner_->world_rotation(), rotation, w);
        write_pose_to_owner(rotation, position);
        return;
    }
    network_driven_ = false;
    write_to_owner();
}

// ---- Commands

bool Body::awake() const { return world_ != nullptr && rigid_body_ != nullptr && rigid_body_->is_active(); }

void Body::deactivate() {
    if (world_ != nullptr && rigid_body_ != nullptr) rigid_body_->deactivate();
}

bool Body::commands_act() const { return motion_type_ == dynamic && world_ != nullptr && game_delta() > 0.0f; }

void Body::add_force(const Vector3& force) {
    if (commands_act()) rigid_body_->apply_force(kit(force));
}

void Body::add_force_at(const Vector3& force, const Vector3& point) {
    if (commands_act()) rigid_body_->apply_force_at(kit(force), to_havok(point));
}

void Body::apply_torque(const Vector3& torque) {
    if (commands_act()) rigid_body_->apply_torque(kit(torque));
}

void Body::apply_linear_impulse(const Vector3& impulse) {
    if (commands_act()) rigid_body_->apply_linear_impulse(kit(impulse));
}

void Body::apply_linear_impulse_at(const Vector3& impulse, const Vector3& point) {
    if (commands_act()) rigid_body_->apply_point_impulse(kit(impulse), to_havok(point));
}

void Body::apply_angular_impulse(const Vector3& impulse) {
    if (commands_act()) rigid_body_->apply_angular_impulse(kit(impulse));
}

void Body::apply_acceleration(const Vector3& acceleration) {
    if (commands_act()) rigid_body_->apply_force(to_havok(acceleration * mass()));
}

void Body::apply_acceleration_at(const Vector3& acceleration, const Vector3& point) {
    if (commands_act()) rigid_body_->apply_force_at(to_havok(acceleration * mass()), to_havok(point));
}

void Body::apply_angular_acceleration(const Vector3& acceleration) {
    if (!commands_act()) return;
    rb::Vector4 rows[3];
    rigid_body_->world_inertia(rows);
    const Vector3 torque = torque_of(rows, acceleration);
    rigid_body_->apply_torque({torque.x, torque.y, torque.z, 0.0f});
}

void Body::push(float mass_in, const Vector3& velocity) {
    if (motion_type_ != dynamic || world_ == nullptr) return;
    // In double: a script's mass up to the largest float must not overflow
    // the product into an infinite (and so refused) impulse.
    const double m = mass();
    const double sum = m + static_cast<double>(mass_in);
    if (sum == 0.0) return;
    rigid_body_->apply_linear_impulse(to_havok(velocity * static_cast<float>(2.0 * m * mass_in / sum)));
}

void Body::push_at(float mass_in, const Vector3& velocity, const Vector3& point) {
    if (motion_type_ != dynamic || world_ == nullptr) return;
    const double m = mass();
    const Vector3 d = point - from_havok(rigid_body_->position());
    const double r = std::sqrt(static_cast<double>(Vector3::dot(d, d))) * physics_scale;
    const double inertia = rigid_body_->smallest_inertia();
    const double heavy = mass_in;  // as in push: no overflow for any finite mass
    const double denominator = inertia * m + heavy * m * r * r + heavy * inertia;
    if (denominator == 0.0) return;
    rigid_body_->apply_point_impulse(
        to_havok(velocity * static_cast<float>(heavy * 2.0 * inertia * m / denominator)), to_havok(point));
}

void Body::set_velocity(const Vector3& velocity) {
    if (world_ != nullptr) rigid_body_->set_linear_velocity(to_havok(velocity));
}

void Body::set_position(const Vector3& position) {
    if (world_ != nullptr && !kit_fixed_in_world())
        rigid_body_->set_position_and_rotation(to_havok(position), rigid_body_->rotation());
}

void Body::set_mass(float mass_in) { rigid_body_->set_mass(mass_in); }

float Body::mass() const {
    const float inverse = rigid_body_->inverse_mass();
    return inverse != 0.0f ? 1.0f / inverse : 0.0f;
}

Vector3 Body::angular_acceleration_of(const Vector3& torque) const {
    if (world_ == nullptr) return {};
    rb::Vector4 r[3];
    rigid_body_->world_inertia(r);
    return angular_acceleration_of(r, torque);
}

Vector3 Body::angular_acceleration_of(const rb::Vector4 (&r)[3], const Vector3& torque) {
    // Cramer's rule on the symmetric 3 x 3 tensor.
    const float det = r[0].x * (r[1].y * r[2].z - r[1].z * r[2].y) - r[0].y * (r[1].x * r[2].z - r[1].z * r[2].x) +
                      r[0].z * (r[1].x * r[2].y - r[1].y * r[2].x);
    if (det == 0.0f) return {};
    const float t[3] = {torque.x, torque.y, torque.z};
    const auto solve = [&](int column) {
        float m[3][3] = {{r[0].x, r[0].y, r[0].z}, {r[1].x, r[1].y, r[1].z}, {r[2].x, r[2].y, r[2].z}};
        for (int row = 0; row < 3; ++row) m[row][column] = t[row];
        return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
               det;
    };
    return {solve(0), solve(1), solve(2)};
}

Vector3 Body::torque_of(const rb::Vector4 (&r)[3], const Vector3& a) {
    return {r[0].x * a.x + r[0].y * a.y + r[0].z * a.z, r[1].x * a.x + r[1].y * a.y + r[1].z * a.z,
            r[2].x * a.x + r[2].y * a.y + r[2].z * a.z};
}

void Body::set_angular_velocity(const Vector3& velocity) {
    if (world_ != nullptr) rigid_body_->set_angular_velocity({velocity.x, velocity.y, velocity.z, 0.0f});
}

Vector3 Body::velocity() const { return world_ != nullptr ? from_havok(rigid_body_->linear_velocity()) : Vector3(); }

Vector3 Body::angular_velocity() const {
    if (world_ == nullptr) return {};
    const rb::Vector4 w = rigid_body_->angular_velocity();
    return {w.x, w.y, w.z};
}

Vector3 Body::center_of_mass() const {
    if (world_ == nullptr && owner_ != nullptr) return owner_->world_position();
    return from_havok(rigid_body_->center_of_mass_world());
}

float Body::volume() const {
    return description_ != nullptr ? description_->mass_properties().volume * 1000000.0f : 0.0f;
}

float Body::surface_area() {
    if (surface_area_ >= 0.0f) return surface_area_;
    const Vector3 h = oriented_bounding_box().half_size;
    const float box = 8.0f * h.x * h.y * h.z;
    const float faces = 4.0f * (h.x * h.y + h.x * h.z + h.y * h.z);
    surface_area_ = box > 0.0f ? faces * std::pow(volume() / box, 0.6666666865348816f) : faces;
    return surface_area_;
}

void Body::keep_active(float duration) {
    TimedDeactivationTable& table = TimedDeactivationTable::instance();
    if (duration < 0.0f) {
        table.remove(*this);
        return;
    }
    table.enter(*this, TimedDeactivationTable::now() + duration);
}

float Body::constrained_mass() const {
    MassCollector collector;
    collector.sum = std::min(mass(), std::numeric_limits<float>::max());
    collect_constrained_bodies(collector);
    return collector.sum;
}

void MassCollector::collect(Body* body) {
    // Saturated: two of a file's largest masses would sum to infinity.
    if (!body->is_keyframed())
        sum = static_cast<float>(std::min(static_cast<double>(sum) + body->mass(),
                                          static_cast<double>(std::numeric_limits<float>::max())));
}

}  // namespace kvr
