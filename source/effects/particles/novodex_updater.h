// The novodex particle updater (`novodex` child, chosen while the effect
// physics can run): hands the effect's particles to a NovodexParticleWorld
// (physics/effects/novodex_particle_world.h) that flies them as rigid
// bodies. The world is made at the effect's first start and deleted at its
// last stop; each start arms its body sample, each particle is carried
// into world space and handed over, and the world steps once a frame (the
// timer manager's frame count). An instance stopping while others run
// takes its particles out of the world. Once the effect physics has failed
// every instance ends. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/particles/particle_updaters.h"
#include "physics/effects/novodex_particle_world.h"

namespace kvr::EffectClasses {

class NovodexUpdater final : public ParticleUpdater {
public:
    explicit NovodexUpdater(ParticleEffect& effect);
    ~NovodexUpdater() override;

    void start(ParticleContainer& particles, const float& t, const Vector3& spawn_position) override;
    void stop(ParticleContainer& particles) override;
    void init_particle(ParticleContainer& particles, Particle& particle, const Matrix4& spawn,
                       const float& t) override;
    void update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame) override;
    void load(const XMLNode& element) override;
    bool is_finished() override;

    // With the sample settings and `hardware` (false without active
    // hardware).
    const NovodexParticleWorld::Parameters& settings() const { return settings_; }
    // Null while no instance runs.
    NovodexParticleWorld* world() const { return world_.get(); }
    std::int32_t instance_count() const { return instance_count_; }

private:
    NovodexParticleWorld::Parameters settings_;
    std::unique_ptr<NovodexParticleWorld> world_;
    // A world whose last instance stopped while it stepped: its "havok"
    // shape spawns a unit whose scripts may stop the effect, so the world
    // goes only when its step returns.
    std::unique_ptr<NovodexParticleWorld> stopped_world_;
    bool stepping_ = false;
    std::int32_t instance_count_ = 0;
    std::int32_t last_frame_ = -1;
};

// Joins it to the updater choice (particle_updaters.h).
void add_novodex_updater();

}  // namespace kvr::EffectClasses
