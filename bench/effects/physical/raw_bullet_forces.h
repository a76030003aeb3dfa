// The physics-effect benchmark's peer: the crates of its level as dynamic
// boxes on a fixed ground box, written straight on Bullet with the kit's
// settings (dynamic-tree broadphase, sequential impulse solver, one step
// of dt per call, friction 0.5, restitution 0.4, angular damping 0.05),
// in metres; each step first applies what the effect's action would: a
// push, a damp's clamped steering to a velocity, or a plain lift that
// keeps them afloat. Benchmark use only;
// main thread.
#pragma once

#include <memory>

namespace bench_forces {

// Centimetres, as the engine's level has them: crates of this half size
// and mass in a square grid this far apart, resting on the ground's top
// at z = 0.
inline constexpr float crate_half = 20.0f;
inline constexpr float crate_mass = 10.0f;
inline constexpr float crate_spacing = 100.0f;

// The crate's place in the grid of `count` (centimetres).
void crate_position(int index, int count, float& x, float& y, float& z);

class ForcedCrates {
public:
    explicit ForcedCrates(int count);
    ~ForcedCrates();
    ForcedCrates(const ForcedCrates&) = delete;
    ForcedCrates& operator=(const ForcedCrates&) = delete;

    // A push of a mass `pusher` at the velocity (cm/s) on every crate
    // within `radius` cm of the origin, then the step.
    void push_and_step(float pusher, float vx, float vy, float vz, float radius, float dt);
    // Every crate steered towards the velocity (cm/s) over `time` s, its
    // acceleration clamped to `limit` (cm/s^2), then the step.
    void damp_and_step(float vx, float vy, float vz, float time, float limit, float dt);
    // Every crate held afloat in water of that density (kg/m^3) whose top
    // is at `level` cm: a vertical lift of its depth under the top and a
    // damper, no tilt or drag; then the step. Bullet's own cost of the
    // water benchmark's awake, contact-free crates.
    void float_and_step(float level, float density, float dt);
    // The mean height of the crates (cm).
    double mean_height() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace bench_forces
