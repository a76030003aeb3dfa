#include "game/world/remote_unit_state.h"

#include <algorithm>
#include <cmath>

#include "game/units/movers/mover.h"
#include "game/units/unit.h"
#include "scene/model/scene_model.h"
#include "scene/object_3d.h"
#include "script/libraries/timer_manager.h"

namespace kvr {

namespace {

float remote_state_game_time() { return TimerManager::instance().game.time(); }

Vector3 remote_state_translation(const Matrix4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

float remote_state_dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool remote_state_finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

Vector3 network_position(const Unit& unit) {
    const SceneModel* const model = unit.scene_model();
    if (unit.transform_driven() || model == nullptr || model->root() == nullptr) return unit.local_position();
    return remote_state_translation(model->root()->local_transform());
}

GQuat network_rotation(const Unit& unit) {
    const SceneModel* const model = unit.scene_model();
    if (unit.transform_driven() || model == nullptr || model->root() == nullptr) return unit.requested_rotation();
    GQuat turn;
    turn.set_from_matrix(model->root()->local_transform());
    return turn;
}

void RemoteUnitState::StuckTracker::start(const Vector3& target, const Vector3& at, float now) {
    active = true;
    start_point = target;
    const Vector3 gap = at - target;
    const float length = gap.length();
    direction = length < 0.0001f ? Vector3{} : gap * (1.0f / length);
    low = 0.0f;
    high = remote_state_dot(gap, direction);
    start_time = now;
}

void RemoteUnitState::StuckTracker::extend(const Vector3& target, const Vector3& at) {
    low = std::min(low, remote_state_dot(target - start_point, direction));
    high = std::max(high, remote_state_dot(at - start_point, direction));
}

void RemoteUnitState::accept(const Vector3& position, const GQuat& rotation, float time) {
    if (!std::isfinite(time) || !remote_state_finite(position)) return;
    if (has_target_) {
        if (time <= target_time_) return;
        // In double precision: the quotient of a tiny step is finite there,
        // and is then held to the top speed.
        const double step = static_cast<double>(time) - static_cast<double>(target_time_);
        const double x = (static_cast<double>(position.x) - target_position_.x) / step;
        const double y = (static_cast<double>(position.y) - target_position_.y) / step;
        const double z = (static_cast<double>(position.z) - target_position_.z) / step;
        const double speed = std::sqrt(x * x + y * y + z * z);
        const double scale = speed > max_speed ? max_speed / speed : 1.0;
        velocity_ = {static_cast<float>(x * scale), static_cast<float>(y * scale), static_cast<float>(z * scale)};
    }
    has_target_ = true;
    target_position_ = position;
    target_rotation_ = rotation;
    target_time_ = time;
    frames_since_target_ = 0;
    extrapolated_ = position;
}

bool RemoteUnitState::is_settled() {
    bool settled;
    if (!has_target_ || unit_.link_parent() != nullptr || unit_.driving_mode() == Unit::driven_by_orientation_object) {
        settled = true;
    } else if (velocity_.x != 0.0f || velocity_.y != 0.0f || velocity_.z != 0.0f || frames_since_target_ <= 5) {
        settled = frames_since_target_ > 100;
    } else {
        settled = (network_position(unit_) - target_position_).length() < settle_distance || frames_since_target_ > 100;
    }
    if (settled && !unit_.movers_enabled()) unit_.set_movers_enabled(true);
    return settled;
}

void RemoteUnitState::update(float dt) {
    if (!has_target_ || unit_.link_parent() != nullptr) return;
    velocity_ = velocity_ * std::exp(-velocity_decay * dt);
    if (velocity_.length() < velocity_floor) velocity_ = {};
    extrapolated_ = extrapolated_ + velocity_ * dt;
    if (unit_.active_mover() == nullptr || !remote_state_finite(extrapolated_)) extrapolated_ = target_position_;
    ++frames_since_target_;
    const float blend = std::min(0.2f * static_cast<float>(frames_since_target_), 1.0f);

    const Vector3 at = network_position(unit_);
    const float gap = (target_position_ - at).length();
    if (gap > far_distance && unit_.active_mover() != nullptr) {
        if (!stuck_.active) {
            stuck_.start(target_position_, at, remote_state_game_time());
        } else {
            stuck_.extend(target_position_, at);
        }
        if (stuck_.high - stuck_.low < far_distance) stuck_.reset();
        if (stuck_.active && remote_state_game_time() - stuck_.start_time > stuck_time) {
            stuck_.reset();
            unit_.set_movers_enabled(false);
            extrapolated_ = target_position_;
        }
    } else {
        stuck_.reset();
    }
    const Mover* const default_mover = unit_.selected_mover();
    if (gap < near_distance && !unit_.movers_enabled() &&
        (default_mover == nullptr || !unit_.can_activate_mover(default_mover->name, 0.1f).is_void())) {
        unit_.set_movers_enabled(true);
    }
    unit_.assign_position(extrapolated_ * 0.2f + remote_state_translation(unit_.world_matrix()) * 0.8f);
    if (sync_rotation_) unit_.assign_rotation(GQuat::slerp(network_rotation(unit_), target_rotation_, blend));
}

}  // namespace kvr
