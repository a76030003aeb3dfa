#include "physics/effects/verlet_particle_simulator.h"

#include <algorithm>
#include <cmath>

#include "script/libraries/timer.h"

namespace kvr {

namespace {

// Every coordinate and rest length stays within this reach, so that a
// distance's squares, the cloth's edge cross products and its bounds stay
// finite: a tiny stiffness or a far vertex would otherwise make a rest
// length infinite and every position NaN.
constexpr double reach = 0x1p60;

float within_reach(double v) { return static_cast<float>(std::clamp(v, -reach, reach)); }

double distance(const Vector3& a, const Vector3& b) {
    const double x = static_cast<double>(b.x) - a.x;
    const double y = static_cast<double>(b.y) - a.y;
    const double z = static_cast<double>(b.z) - a.z;
    return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

void VerletParticleSimulator::add_particle(const Vector3& position, float mass) {
    const Vector3 kept{within_reach(position.x), within_reach(position.y), within_reach(position.z)};
    particles.push_back({kept, kept, mass != 0.0f ? 1.0f / mass : 0.0f, {}});
}

void VerletParticleSimulator::add_constraint(std::int32_t first, std::int32_t second, float stiffness,
                                             float rest_length) {
    const auto count = static_cast<std::int32_t>(particles.size());
    if (first < 0 || second < 0 || first >= count || second >= count) return;
    const auto [low, high] = std::minmax(first, second);
    if (!joined_.insert(static_cast<std::uint64_t>(low) << 32 | static_cast<std::uint32_t>(high)).second) return;
    const double length = rest_length == present_distance
                              ? distance(particles[static_cast<std::size_t>(first)].position,
                                         particles[static_cast<std::size_t>(second)].position)
                              : static_cast<double>(rest_length);
    const double rest = length / stiffness;
    constraints.push_back({first, second, std::isnan(rest) ? 0.0f : static_cast<float>(std::clamp(rest, -4.0 * reach, 4.0 * reach))});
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
        const Vector3 next{
            within_reach(2.0 * p.position.x - p.previous_position.x + static_cast<double>(p.force.x) * h2),
            within_reach(2.0 * p.position.y - p.previous_position.y + static_cast<double>(p.force.y) * h2),
            within_reach(2.0 * p.position.z - p.previous_position.z + static_cast<double>(p.force.z) * h2)};
        p.previous_position = p.position;
        p.position = next;
    }
}

void VerletParticleSimulator::relax() {
    for (const Constraint& c : constraints) {
        Particle& p1 = particles[static_cast<std::size_t>(c.first)];
        Particle& p2 = particles[static_cast<std::size_t>(c.second)];
        const double length = distance(p1.position, p2.position);
        const double weights = static_cast<double>(p1.inverse_mass) + p2.inverse_mass;
        if (weights == 0.0 || length == 0.0) continue;
        // Along the unit direction, so that a near-zero length cannot blow up;
        // the length rounded as the rest length was, so a pair at rest stays.
        const double k = (static_cast<double>(static_cast<float>(length)) - c.rest_length) / weights;
        const double ux = (static_cast<double>(p2.position.x) - p1.position.x) / length;
        const double uy = (static_cast<double>(p2.position.y) - p1.position.y) / length;
        const double uz = (static_cast<double>(p2.position.z) - p1.position.z) / length;
        const double k1 = k * p1.inverse_mass;
        const double k2 = k * p2.inverse_mass;
        p1.position = {within_reach(p1.position.x + ux * k1), within_reach(p1.position.y + uy * k1),
                       within_reach(p1.position.z + uz * k1)};
        p2.position = {within_reach(p2.position.x - ux * k2), within_reach(p2.position.y - uy * k2),
                       within_reach(p2.position.z - uz * k2)};
    }
}

}  // namespace kvr
