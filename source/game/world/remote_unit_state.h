// The smoothing of a unit whose position (and rotation) arrives from
// another machine: accept takes each received state newer than the last,
// update pulls the unit a fifth of the way toward where the target has
// moved on since, every frame, and turns it toward the target rotation.
// A unit whose mover keeps it far from the target for long loses the mover
// until it is near the target again. The network unit registry owns one per
// such unit and drops it with the unit. Main thread only.
//
// A state that is not finite is ignored, and the velocity estimate is held
// to max_speed: two stamps a hair apart would otherwise make it infinite,
// and an infinite move has no end for a mover.
#pragma once

#include <cstdint>

#include "utility/math/math_types.h"

namespace kvr {

class Unit;

// The position the network sends and smooths: the unit's own while it drives
// its transform (an animator or a mover), else its root object's local one,
// which script moves write at once.
Vector3 network_position(const Unit& unit);
// The unit's turn as it travels, taken as network_position takes its place:
// its own while it drives its transform, else its root's local turn.
GQuat network_rotation(const Unit& unit);

class RemoteUnitState {
public:
    static constexpr float velocity_decay = 1.5f;  // per second
    static constexpr float velocity_floor = 10.0f;
    static constexpr float far_distance = 80.0f;
    static constexpr float stuck_time = 1.5f;
    static constexpr float near_distance = 30.0f;
    static constexpr float settle_distance = 50.0f;
    // The fastest linear velocity body states carry (state_packets.h).
    static constexpr float max_speed = 10000.0f;

    RemoteUnitState(Unit& unit, bool sync_rotation) : unit_(unit), sync_rotation_(sync_rotation) {}

    // Ignored unless newer (by game time) than the current target, and
    // unless finite.
    void accept(const Vector3& position, const GQuat& rotation, float time);
    // Whether the unit needs no smoothing now; a settled unit gets its
    // movers back.
    bool is_settled();
    // One frame of dt game seconds.
    void update(float dt);

    bool has_target() const { return has_target_; }
    const Vector3& target_position() const { return target_position_; }
    const Vector3& velocity() const { return velocity_; }
    std::int32_t frames_since_target() const { return frames_since_target_; }
    bool sync_rotation() const { return sync_rotation_; }

private:
    // Watches a far gap between the unit and its target.
    struct StuckTracker {
        bool active = false;
        Vector3 start_point;
        Vector3 direction;
        float low = 0.0f;
        float high = 0.0f;
        float start_time = 0.0f;

        void start(const Vector3& target, const Vector3& at, float now);
        void extend(const Vector3& target, const Vector3& at);
        void reset() { *this = {}; }
    };

    Unit& unit_;
    bool has_target_ = false;
    Vector3 target_position_;
    GQuat target_rotation_;
    float target_time_ = 0.0f;
    std::int32_t frames_since_target_ = 0;
    Vector3 velocity_;
    Vector3 extrapolated_;
    bool sync_rotation_;
    StuckTracker stuck_;
};

}  // namespace kvr
