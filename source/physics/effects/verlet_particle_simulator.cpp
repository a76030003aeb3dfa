#include "physics/effects/verlet_particle_simulator.h"

#include <algorithm>

#include "script/libraries/timer.h"

namespace kvr {

void VerletParticleSimulator::add_particle(const Vector3& position, float mass) {
    particles.push_back({position, position, mass != 0.0f ? 1.0f / mass : 0.0f, {}});
}

void VerletParticleSimulator::add_constraint(std::int32_t first, std::int32_t second, float stiffness,
                                             float rest_length) {
    const auto count = static_cast<std::int32_t>(particles.size());
    if (first < 0 || second < 0 || first >= count || second >= count) return;
    const auto [low, high] = std::minmax(first, second);
    if (!joined_.insert(static_cast<std::uint64_t>(low) << 32 | static_cast<std::uint32_t>(high)).second) return;
    if (rest_length == present_distance)
        rest_length = (particles[static_cast<std::size_t>(second)].position -
                       particles[static_cast<std::size_t>(first)].position)
                          .length();
    constraints.push_back({first, second, rest_length / stiffness});
}

void VerletParticleSimulator::step() {
    Vector3 a = acceleration;
    if (use_local_frame) {
        const Matrix4& m = world_to_local;
        a = {a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0], a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1],
             a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2]};
    }
    for (Particle& p : particles) p.force = p.force + a;
    const AnimationClock* clock = this->clock();
    float frame_time = 0.0f;
    if (clock->timer != nullptr && !clock->paused && !clock->at_end())
        frame_time = clock->timer->delta_time() * clock->speed;
    integrate_frame(frame_time);
    for (Particle& p : particles) p.force = Vector3::zero();
}

void VerletParticleSimulator::integrate_frame(float frame_time) {
    int steps = 0;
    for (float t = frame_time; t >= time_step && steps < max_steps_per_frame; t -= time_step, ++steps) {
        integrate();
        relax();
    }
}

void VerletParticleSimulator::integrate() {
    const float h2 = time_step * time_step;
    for (Particle& p : particles) {
        if (p.inverse_mass == 0.0f) continue;
        const Vector3 next = p.position + (p.position - p.previous_position) + p.force * h2;
        p.previous_position = p.position;
        p.position = next;
    }
}

void VerletParticleSimulator::relax() {
    for (const Constraint& c : constraints) {
        Particle& p1 = particles[static_cast<std::size_t>(c.first)];
        Particle& p2 = particles[static_cast<std::size_t>(c.second)];
        const Vector3 d = p2.position - p1.position;
        const float length = d.length();
        const float weights = p1.inverse_mass + p2.inverse_mass;
        if (weights == 0.0f || length == 0.0f) continue;
        const float k = (length - c.rest_length) / (weights * length);
        p1.position = p1.position + d * (k * p1.inverse_mass);
        p2.position = p2.position - d * (k * p2.inverse_mass);
    }
}

}  // namespace kvr
