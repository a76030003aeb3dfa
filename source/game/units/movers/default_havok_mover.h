// The physics mover: carries a unit as a vertical capsule through the
// physics world without being a rigid body.
//
// Each update integrates the wanted move (mover.h), then moves the capsule
// in two phases, first along the ground (sliding along up to four contact
// planes, five slide passes) and then vertically (at most four casts), by
// casting the capsule through the current physics world; a cast longer
// than 5 cm is split in halves and the first half that hits ends it (at
// most 1024 pieces: a move past 51.2 m takes longer ones). A target that is
// not finite is refused: the mover stays where it is. What
// it lands on counts as floor by its slope: flatter than max_floor_angle
// at once (or than the obstacle's own max_walk_angle), steeper than
// max_hard_floor_angle never; in between while a timer, which rises on
// walls and steep slopes and falls on floor, stays within
// floor_timer_limit. A mover that has not moved 20 cm for half a second
// counts as standing on flat ground. It pushes dynamic bodies it runs into
// (those that take collision force from movers), bodies its push capsule
// sweeps (those pushed by movers; once per new contact), presses on bodies
// that take the standing weight and rides bodies that give their standing
// velocity.
//
// Engine units are centimetres; the casts run in kit metres. The two
// capsules are phantoms of the physics world current when the mover is made
// (none without one: the mover then hits nothing); they stay there while
// the mover is inactive and leave with it. With the debug setting
// "show_collision_mover" on, every cast draws into the debug lines.
//
// Scripts: "standing_normal", the normal of the floor last stood on
// ((0, 0, 1) at first and after a stall). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/units/movers/mover.h"
#include "platform/rigid_body/kit_types.h"

namespace kvr {

namespace rigid_body {
class Phantom;
}  // namespace rigid_body

class Body;

class DefaultHavokMover final : public Class<DefaultHavokMover, Mover> {
public:
    // Answers the Mover's class id, with a member table of its own.
    static constexpr std::uint32_t answered_class_id = Mover::class_id;
    static constexpr std::string_view script_name = "DefaultHavokMover";
    static void register_members(script::MemberSet& set);

    static constexpr float ground_damping = 15.0f;
    static constexpr float air_damping = 0.1f;

    DefaultHavokMover(Unit* unit, const DefaultHavokMoverData& data, const Vector3& position);
    ~DefaultHavokMover() override;

    bool can_activate(float max_distance, Vector3* free_position) override;
    // On floor after the last move, and not moving up.
    bool is_standing() const override { return standing_ && velocity.z < 0.0f; }
    void update(float dt, const Vector3& displacement, const GQuat& rotation) override;

    Vector3 standing_normal() const { return ground_normal_; }
    const Vector3& ground_velocity() const { return ground_velocity_; }
    const Vector3& desired_velocity() const { return desired_velocity_; }
    float floor_timer() const { return floor_timer_; }

    // One capsule cast (kit units), as the move sees it.
    struct CastResult {
        bool hit = false;
        Body* body = nullptr;
        rigid_body::Vector4 contact_point;
        rigid_body::Vector4 normal;
        // A fraction of the way for a hit on it, the separation in metres
        // for one at the start; 1 without a hit.
        float distance = 1.0f;
        rigid_body::Vector4 end;
        bool floor = false;
    };
    // Halved while longer than 5 cm, at most ten times (halvings counts
    // the ones made so far).
    CastResult cast(const rigid_body::Vector4& from, const rigid_body::Vector4& to, int halvings = 0);

private:
    // Remembers the bodies one sweep of the push capsule touched.
    class PushCollector;

    void move_to(const Vector3& target);
    void land(const CastResult& result);
    void contact_push(const CastResult& result);
    void push_sweep(const Vector3& from, const Vector3& to);
    rigid_body::Vector4 depenetration(const CastResult& result) const;
    bool stuck();
    // The game timer's step over the unit's: kit velocities in unit time.
    float time_ratio() const;

    std::vector<Body*> push_previous_;
    std::vector<Body*> push_current_;
    float kit_height_;
    float kit_radius_;
    float max_depenetration_;
    rigid_body::Phantom* push_phantom_ = nullptr;
    rigid_body::Phantom* phantom_ = nullptr;
    std::vector<Body*> touched_bodies_;
    Vector3 desired_velocity_;
    Vector3 ground_velocity_;
    Vector3 ground_angular_velocity_;
    Vector3 last_ground_position_;
    float last_ground_time_ = 0.0f;
    bool standing_ = true;
    bool was_standing_ = true;
    Vector3 ground_normal_{0.0f, 0.0f, 1.0f};
    float push_force_;
    float cos_floor_;
    float floor_timer_ = 0.0f;
    float cos_hard_floor_;
    float floor_timer_limit_;
    float step_time_ = 0.0f;
    bool show_casts_ = false;
};

}  // namespace kvr
