// The particle updaters that move their particles in world space through a
// simulation shared by every instance of the effect:
// - MiniPhysicsUpdater (`mini_physics` child): gravity and damping, with
//   bounces off the disks of its MiniPhysicsWorld (mini_physics_world.h).
//   Each bounce keeps `elasticity` of the energy left after climbing;
//   a particle that bounced more than `max_bounce` times, or whose energy
//   falls below `min_velocity` squared, rests (bounce_count -1) and its
//   life is cut to `fade_out_time` from then. A container whose particles
//   all rest is finished (first particle's bounce_count -2) and no longer
//   updated; the instance still runs to its end.
// - DeflectionUpdater (`deflection` child): hands its particles to a
//   DeflectionParticleSystem (deflected_particle_system.h), made at the
//   effect's first start and deleted at its last stop, stepped once per
//   frame with the frame step of the first instance updated in it.
//
// Both carry a new particle into world space with the spawn transform;
// `position` is then unused. The frame is the timer manager's frame count.
// Main thread only; updates allocate nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/deflection/deflected_particle_system.h"
#include "effects/particles/mini_physics_world.h"
#include "effects/particles/particle_updaters.h"

namespace kvr::EffectClasses {

class MiniPhysicsUpdater final : public ParticleUpdater {
public:
    explicit MiniPhysicsUpdater(ParticleEffect& effect);

    void start(ParticleContainer& particles, const float& t, const Vector3& spawn_position) override;
    void stop(ParticleContainer& particles) override;
    void init_particle(ParticleContainer& particles, Particle& particle, const Matrix4& spawn,
                       const float& t) override;
    void update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame) override;
    void load(const XMLNode& element) override;

    const MiniPhysicsParameters& parameters() const { return parameters_; }
    MiniPhysicsWorld& world() { return world_; }
    std::int32_t instance_count() const { return instance_count_; }

private:
    MiniPhysicsParameters parameters_;
    MiniPhysicsWorld world_;
    std::int32_t instance_count_ = 0;
    std::int32_t last_frame_ = 0;
    std::int32_t sampling_turn_ = 0;
    std::int32_t calls_this_frame_ = 0;
};

class DeflectionUpdater final : public ParticleUpdater {
public:
    explicit DeflectionUpdater(ParticleEffect& effect);
    ~DeflectionUpdater() override;

    void start(ParticleContainer& particles, const float& t, const Vector3& spawn_position) override;
    void stop(ParticleContainer& particles) override;
    void init_particle(ParticleContainer& particles, Particle& particle, const Matrix4& spawn,
                       const float& t) override;
    void update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame) override;
    void load(const XMLNode& element) override;

    const DeflectionParticleSettings& settings() const { return settings_; }
    // Null while no instance runs.
    DeflectionParticleSystem* system() const { return system_.get(); }

private:
    DeflectionParticleSettings settings_;
    std::unique_ptr<DeflectionParticleSystem> system_;
    std::int32_t instance_count_ = 0;
    std::int32_t last_frame_ = -1;
};

// Joins both to the updater choice (particle_updaters.h).
void add_world_space_updaters();

}  // namespace kvr::EffectClasses
