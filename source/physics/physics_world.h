// The physics world: the kit's world of one level, its collision filter and
// its fixed-step stepping, with the bodies and phantoms that are in it.
//
// The level's world object owns it (one at a time; the newest is current(),
// which phantoms join when they are made) and forwards its add_body and
// remove_body here. step() advances the kit world in steps of 1 / rate
// seconds: at most four per call and only while they fit the real-time
// budget (0.2 of the frame time, at least 1/150 s, on the work clock of
// utility/system/high_resolution_clock.h); time left at either limit is
// dropped, time short of one step is carried to the next call.
// After the steps the keep-active table runs (body_motion.h).
//
// The physics bounds are the level bounds widened by 1000 engine units on
// every side; dynamic bodies leave the world when they pass them.
//
// A new world binds itself to the Raycaster (raycast.h), and unbinds when
// it goes.
//
// Main thread only; the kit calls the filter from inside step().
#pragma once

#include <cstdint>
#include <functional>

#include "utility/math/math_types.h"

namespace kvr {

namespace rigid_body {
class World;
}  // namespace rigid_body

class Body;
class CollisionFilter;
class Phantom;

struct PhysicsWorldSettings {
    Vector3 gravity{0.0f, 0.0f, -982.0f};  // engine units per second squared
    // Level bounds, engine units; an empty box (minimum above maximum)
    // gives -1000 to 1000 on each axis around nothing.
    Vector3 level_minimum{1.0f, 1.0f, 1.0f};
    Vector3 level_maximum{-1.0f, -1.0f, -1.0f};
    std::int32_t rate = 30;  // steps per second
};

class PhysicsWorld {
public:
    static constexpr std::int32_t maximum_steps = 4;
    static constexpr float extent_margin = 1000.0f;

    explicit PhysicsWorld(const PhysicsWorldSettings& settings);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The newest live world, null when none.
    static PhysicsWorld* current();

    // Nothing for null or a body already here; a body of another world
    // leaves it first.
    void add_body(Body* body);
    void remove_body(Body* body);
    void add_phantom(Phantom* phantom);
    void remove_phantom(Phantom* phantom);

    // The frame's time, which the animation pass before the steps reads.
    void set_frame_time(float frame_time) { frame_time_ = frame_time; }
    // One frame: stores and accumulates the frame time and takes the fixed
    // steps. Answers the number of steps taken.
    std::int32_t step(float frame_time);
    // The same steps for an owner that keeps its own rate and the time
    // carried between frames (a level outlives the physics worlds it
    // makes): steps of 1 / rate taken out of `carried`, each followed by
    // `after_step` with the step's length.
    std::int32_t step(float frame_time, float& carried, std::int32_t rate,
                      const std::function<void(float)>& after_step);

    rigid_body::World* kit_world() const { return world_; }
    // Engine units per second squared, for the bodies in the world now and
    // later; a vector that is not finite is refused by the kit (reported).
    void set_gravity(const Vector3& gravity);
    CollisionFilter* collision_filter() const { return filter_; }
    // The last frame time given to step(); 0 while paused.
    float frame_time() const { return frame_time_; }
    // Time accumulated but not yet stepped.
    float remainder() const { return accumulator_; }
    float physics_time_this_frame() const { return physics_time_; }
    std::int64_t step_count() const { return step_count_; }
    std::int32_t rate() const { return rate_; }
    const Vector3& bounds_minimum() const { return minimum_; }
    const Vector3& bounds_maximum() const { return maximum_; }
    // Each coordinate within the physics bounds, ends included.
    bool in_bounds(const Vector3& p) const;

private:
    rigid_body::World* world_ = nullptr;
    CollisionFilter* filter_ = nullptr;
    PhysicsWorld* previous_ = nullptr;
    float frame_time_ = 0.0f;
    float accumulator_ = 0.0f;
    float physics_time_ = 0.0f;
    std::int64_t step_count_ = 0;
    std::int32_t rate_ = 30;
    Vector3 minimum_;
    Vector3 maximum_;
};

}  // namespace kvr
