// VerletParticleSimulator: point particles joined by distance constraints,
// moved by position-based Verlet integration with one relaxation pass a
// step. It is the physics of cloth (cloth.h): a particle per model vertex,
// a constraint per mesh edge, in the cloth model's local frame.
//
// step (the animatable's apply_animation) adds the constant acceleration,
// turned into the local frame when use_local_frame is set, to every
// particle's force, takes as many whole steps of time_step as the clock's
// frame time holds (a shorter frame makes none; the remainder is dropped),
// and clears the forces. A particle of inverse mass 0 never moves but still
// pulls its neighbours. Constraints whose particles are both fixed or
// coincide are skipped for that pass. Coordinates are held within 2^60 and
// rest lengths within 2^62 (a far vertex, a tiny stiffness, a huge force),
// so distances and their squares stay finite.
//
// Both lists only grow; stepping allocates nothing. Main thread only;
// nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "animation/animatable.h"
#include "utility/math/math_types.h"

namespace kvr {

class VerletParticleSimulator : public Animatable {
public:
    struct Particle {
        Vector3 position;
        Vector3 previous_position;
        float inverse_mass = 0.0f;
        Vector3 force;
    };

    struct Constraint {
        std::int32_t first = 0;
        std::int32_t second = 0;
        float rest_length = 0.0f;
    };

    // Stands for the particles' present distance in add_constraint.
    static constexpr float present_distance = -1.0f;

    // Mass 0 fixes the particle.
    void add_particle(const Vector3& position, float mass);
    // Nothing when the pair is joined already, in either order, or an index
    // is out of range. The rest length (or the present distance) is divided
    // by the stiffness.
    void add_constraint(std::int32_t first, std::int32_t second, float stiffness, float rest_length);
    void step();
    void apply_animation() override { step(); }
    // The whole steps of one frame time, at most max_steps_per_frame; the
    // frame's forces stay for the caller to clear.
    void integrate_frame(float frame_time);

    // A second of simulation: a longer frame (a hitch, a timer a script
    // sped up, an infinite step) would otherwise stall the draw or never
    // end, since a float time far above the step no longer decreases.
    static constexpr int max_steps_per_frame = 30;

    float time_step = 1.0f / 30.0f;
    bool use_local_frame = false;
    Matrix4 world_to_local;
    std::vector<Particle> particles;
    std::vector<Constraint> constraints;
    Vector3 acceleration{0.0f, 0.0f, -982.0f};

private:
    void integrate();
    void relax();

    // The joined pairs, lower index first.
    std::unordered_set<std::uint64_t> joined_;
};

}  // namespace kvr
