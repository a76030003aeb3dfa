#include "game/cameras/unit_camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "game/cameras/camera_angles.h"
#include "script/interned_name.h"
#include "script/script_error.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace {

using kvr::Vector3;
using camera_angles::direction;
using camera_angles::within_pi_of;

constexpr float unit_view_dt = 0.03f;
constexpr float unit_view_rate = 33.333336f;
constexpr float nearest_view = 100.0f;

float wrapped_angle(float angle) { return within_pi_of(angle, 0.0f); }

// Component by component, the azimuth difference within [-camera_angles::pi, camera_angles::pi].
Spherical triple_difference(const Spherical& a, const Spherical& b) {
    return {a.r - b.r, a.theta - b.theta, wrapped_angle(a.phi - b.phi)};
}

}  // namespace

void UnitCameraInfo::load(const kvr::XMLNode& element) {
    using kvr::script::idstring;
    using kvr::script::interned;
    kvr::read_finite_vector3(element, target_offset, interned<"target_offset">());
    kvr::read_finite_vector3(element, view_offset, interned<"view_offset">());
    // Each with what it can mean: distances and steps are not below 0,
    // rates and blends lie within 0 to 1.
    constexpr kvr::NumberRange<float> any{};
    constexpr kvr::NumberRange<float> non_negative{0.0f, std::numeric_limits<float>::max()};
    constexpr kvr::NumberRange<float> fraction{0.0f, 1.0f};
    struct Field {
        const char* name;
        float* value;
        kvr::NumberRange<float> range;
    };
    const std::array<Field, 12> floats = {{
        {"camera_distance", &camera_distance, non_negative},
        {"tilt_angle", &tilt_angle, any},
        {"spin_speed", &spin_speed, any},
        {"tilt_speed", &tilt_speed, any},
        {"snap_spin_speed", &snap_spin_speed, non_negative},
        {"phi_stationary_restore", &phi_stationary_restore, non_negative},
        {"phi_run_restore", &phi_run_restore, non_negative},
        {"camera_rotation_rate", &camera_rotation_rate, fraction},
        {"end_conservative_distance", &end_conservative_distance, non_negative},
        {"search_step_len", &search_step_len, non_negative},
        {"search_path_pea_distance", &search_path_pea_distance, non_negative},
        {"target_interpolation", &target_interpolation, fraction},
    }};
    for (const Field& field : floats)
        kvr::read_finite_float(element, *field.value, idstring(field.name), field.range, "Camera");
}

UnitCamera::UnitCamera(const CameraControllerContext& context, const UnitCameraInfo& description)
    : Class(context), info_(description) {}

UnitCamera::~UnitCamera() {
    if (unit_ != nullptr) unit_->remove_watcher(this);
}

void UnitCamera::set_unit(kvr::Unit* unit) {
    if (unit_ != nullptr) unit_->remove_watcher(this);
    unit_ = unit;
    if (unit_ != nullptr) unit_->add_watcher(this);
    requested_state_ = UnitCameraState::init;
}

void UnitCamera::set_camera_distance(float distance) {
    if (distance < 0.0f) {
        throw kvr::script::TSError("[UnitCamera] camera_distance " + std::to_string(distance) +
                                   " is below 0; the camera keeps its distance");
    }
    info_.camera_distance = distance;
}

void UnitCamera::unit_destroyed(kvr::Unit&) { unit_ = nullptr; }

void UnitCamera::input(float x, float y, bool snap) {
    // A script's stick of 1e38 times a file's spin speed of 2e8 is no float:
    // the azimuth turn is taken in double, by whole turns brought near 0.
    double spin = static_cast<double>(x) * info_.spin_speed;
    if (std::isfinite(spin) && std::fabs(spin) > 64.0 * camera_angles::two_pi)
        spin = std::remainder(spin, static_cast<double>(camera_angles::two_pi));
    spin_x_ = static_cast<float>(spin);
    spin_y_ = y * info_.tilt_speed;
    if (snap) {
        requested_state_ = UnitCameraState::snap;
    } else if (spin_x_ != 0.0f || spin_y_ != 0.0f) {
        requested_state_ = UnitCameraState::spin;
    }
}

Vector3 UnitCamera::target_point() const { return unit_->local_position() + info_.target_offset; }

Vector3 UnitCamera::view_point() const { return unit_->local_position() + info_.view_offset; }

float UnitCamera::behind_azimuth() const {
    const kvr::Matrix4 turn = unit_->local_rotation().to_matrix();
    return std::atan2(-turn.m[1][1], -turn.m[1][0]);
}

void UnitCamera::target_update() {
    const float t = info_.target_interpolation;
    const Vector3 blend = target_point() * t + target_position() * (1.0f - t);
    target_position() = probe(view_point(), blend).point;
}

bool UnitCamera::view_search() {
    const ViewSearchResult v = find_view(position(), target_position(), info_.camera_distance, info_.tilt_angle);
    if (!(v.must_move && v.moved && v.radius > nearest_view)) return false;
    view_ = v;
    return true;
}

void UnitCamera::update() {
    if (unit_ == nullptr) return;
    // A distance or an offset near the largest float overflows the step's
    // squares and sums: such a step is refused whole, and the camera stays
    // where it stood rather than at NaN for good.
    const Vector3 kept_position = position();
    const Vector3 kept_target = target_position();
    const Spherical kept_current = current_;
    const Spherical kept_previous = previous_;
    const ViewSearchResult kept_view = view_;
    step();
    if (!Vector3::is_finite(position()) || !Vector3::is_finite(target_position()) ||
        !std::isfinite(previous_.r + previous_.theta + previous_.phi)) {
        position() = kept_position;
        target_position() = kept_target;
        current_ = kept_current;
        previous_ = kept_previous;
        view_ = kept_view;
    }
}

void UnitCamera::step() {
    current_ = Spherical::from_vector(position() - target_position());
    if (requested_state_ != current_state_) {
        current_state_ = requested_state_;
        entry_target_point_ = target_point();
        if (current_state_ == UnitCameraState::view) enter_view();
    }
    switch (current_state_) {
        case UnitCameraState::none: break;
        case UnitCameraState::init: requested_state_ = UnitCameraState::normal; break;
        case UnitCameraState::normal: step_normal(); break;
        case UnitCameraState::spin: step_spin(); break;
        case UnitCameraState::snap: step_snap(); break;
        case UnitCameraState::view: step_view(); break;
        case UnitCameraState::conservative: step_conservative(); break;
        case UnitCameraState::cut: step_cut(); break;
    }
    previous_ = current_;
}

void UnitCamera::step_normal() {
    if (view_search()) requested_state_ = UnitCameraState::view;
    const Vector3 old = target_position();
    const Vector3 p0 = position();
    target_update();
    const float moved = (target_position() - old).length();
    const float crr = info_.camera_rotation_rate;
    const Spherical s = Spherical::from_vector(p0 - target_position());
    const float theta = (1.0f - crr) * s.theta + crr * info_.tilt_angle;
    float phi = s.phi;
    // Out near its distance, the camera swings behind the unit the faster
    // the unit moves.
    if (s.r > 0.9f * info_.camera_distance) {
        const float behind = within_pi_of(behind_azimuth(), s.phi);
        const float rate = std::clamp(info_.phi_stationary_restore + info_.phi_run_restore * 0.01f * moved, 0.0f, 1.0f);
        phi = (1.0f - rate) * s.phi + rate * behind;
    }
    const Vector3 p1 = slide(p0, target_position() + direction(theta, phi) * s.r, slide_bounces);
    const Spherical s2 = Spherical::from_vector(p1 - target_position());
    const float r = (1.0f - crr) * s2.r + crr * info_.camera_distance;
    position() = slide(p1, target_position() + direction(s2.theta, s2.phi) * r, 0);
}

void UnitCamera::step_spin() {
    if (spin_x_ == 0.0f && spin_y_ == 0.0f) requested_state_ = UnitCameraState::conservative;
    const Vector3 old = target_position();
    target_update();
    const float moved = (target_position() - old).length();
    position() = spin_step(position(), target_position(), spin_x_, spin_y_, info_.camera_distance, moved);
}

void UnitCamera::enter_view() {
    current_.phi = within_pi_of(current_.phi, view_.phi);
    float a = view_.phi;
    if (std::fabs(current_.phi - view_.phi) >= camera_angles::pi / 2.0f) {
        a = behind_azimuth();
        current_.phi = within_pi_of(current_.phi, a);
    }
    view_direction_ = current_.phi < a ? 1 : -1;
}

float UnitCamera::time_to_reach(float a, float x, float g, float v) {
    const float d = g - x;
    const float s = std::fabs(v);
    const float t_stop = s / a;
    const float h = a * t_stop * t_stop / 2.0f;
    const float l = std::fabs(d);
    const float m = 2.0f * std::sqrt((h + l) / a);
    if (v * d < 0.0f) return t_stop + m;
    if (h > l) return (s - std::sqrt(v * v - 2.0f * a * l)) / a;
    return m - t_stop;
}

float UnitCamera::accel_to_reach(float a, float x, float g, float v, float t, float dt) {
    const float d = g - x;
    const float needed = (d / t - v) / dt;
    if (d * needed < 0.0f) return needed;
    return std::clamp(needed, -a, a);
}

void UnitCamera::step_view() {
    constexpr std::array<float, 3> largest = {10000.0f, 10.0f, 10.0f};
    target_update();
    const ViewSearchResult v = find_view(position(), target_position(), info_.camera_distance, info_.tilt_angle);
    if (v.must_move) view_ = v;
    Spherical goal{view_.radius, view_.theta, view_.phi};
    current_.phi = within_pi_of(current_.phi, goal.phi);
    if (std::fabs(goal.phi - current_.phi) < camera_angles::pi / 2.0f) view_direction_ = goal.phi > current_.phi ? 1 : -1;
    // The turn keeps its direction even when the other way is shorter.
    if (view_direction_ > 0 && goal.phi < current_.phi) goal.phi += camera_angles::two_pi;
    if (view_direction_ < 0 && goal.phi > current_.phi) goal.phi -= camera_angles::two_pi;
    const Spherical delta = triple_difference(current_, previous_);
    const std::array<float, 3> now = {current_.r, current_.theta, current_.phi};
    const std::array<float, 3> wanted = {goal.r, goal.theta, goal.phi};
    const std::array<float, 3> velocity = {delta.r * unit_view_rate, delta.theta * unit_view_rate, delta.phi * unit_view_rate};
    float t = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) t = std::max(t, time_to_reach(largest[i], now[i], wanted[i], velocity[i]));
    Spherical next;
    if (t < unit_view_dt) {
        requested_state_ = current_.r > info_.camera_distance - nearest_view ? UnitCameraState::normal
                                                                              : UnitCameraState::conservative;
        next = goal;
    } else {
        std::array<float, 3> accel{};
        for (std::size_t i = 0; i < 3; ++i)
            accel[i] = accel_to_reach(largest[i], now[i], wanted[i], velocity[i], t, unit_view_dt);
        const Spherical coast = triple_difference({2.0f * current_.r, 2.0f * current_.theta, 2.0f * current_.phi}, previous_);
        next = {coast.r + accel[0] * unit_view_dt * unit_view_dt, coast.theta + accel[1] * unit_view_dt * unit_view_dt,
                coast.phi + accel[2] * unit_view_dt * unit_view_dt};
    }
    const Spherical d1 = triple_difference(current_, goal);
    const Spherical d2 = triple_difference(next, goal);
    next.r = std::max(next.r, nearest_view);
    if (d1.theta * d2.theta <= 0.0f) next.theta = goal.theta;
    if (d1.phi * d2.phi <= 0.0f && std::fabs(d1.phi) < 0.5f && std::fabs(d2.phi) < 0.5f) next.phi = goal.phi;
    position() = target_position() + direction(next.theta, next.phi) * next.r;
}

void UnitCamera::step_snap() {
    target_update();
    position() = place_at_distance(position(), target_position(), info_.camera_distance);
    const Spherical s = Spherical::from_vector(position() - target_position());
    const float dphi = within_pi_of(behind_azimuth(), s.phi) - s.phi;
    const float dtheta = info_.tilt_angle - s.theta;
    const float dphi_step = std::clamp(dphi, -info_.snap_spin_speed, info_.snap_spin_speed);
    const float dtheta_step = std::clamp(dtheta, -info_.snap_tilt_speed, info_.snap_tilt_speed);
    position() = orbit(position(), target_position(), dphi_step, dtheta_step);
    position() = pull_in(position(), target_position(), dphi_step, dtheta_step);
    if (dphi_step == dphi && dtheta_step == dtheta) requested_state_ = UnitCameraState::conservative;
}

void UnitCamera::step_conservative() {
    if (view_search()) requested_state_ = UnitCameraState::view;
    if ((target_point() - entry_target_point_).length() > info_.end_conservative_distance)
        requested_state_ = UnitCameraState::normal;
    target_update();
    const Spherical s = Spherical::from_vector(position() - target_position());
    if (s.r <= info_.camera_distance) return;
    const float crr = info_.camera_rotation_rate;
    const float r = (1.0f - crr) * s.r + crr * info_.camera_distance;
    position() = slide(position(), target_position() + direction(s.theta, s.phi) * r, 0);
}

void UnitCamera::step_cut() {
    target_position() = target_point();
    const Vector3 wanted = target_position() + direction(info_.tilt_angle, behind_azimuth()) * info_.camera_distance;
    position() = clear_point(target_position(), wanted);
    requested_state_ = UnitCameraState::conservative;
}
