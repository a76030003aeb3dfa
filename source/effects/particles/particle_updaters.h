// Particle updaters: the stage that moves a particle effect's particles.
//
// One updater serves every instance of its effect; what belongs to one
// instance lives in the instance's ParticleContainer. Calls for one
// instance: start, init_particle for each particle in order, then update
// and is_finished once per frame, then stop. Transforms are row-vector
// matrices: rows 0-2 the rotation R, row 3 the translation; a direction
// "rotated by R" is d.x row0 + d.y row1 + d.z row2.
//
// The updater is chosen from the `particle_effect` element, the first rule
// that holds: a `novodex` child while the effect physics can run, a
// `mini_physics` child, a `deflection` child (each only once its updater
// has joined, add_particle_updater; until then the rule is passed over),
// a `position_program` or `gravity_program` attribute (CustomUpdater), a
// `velocity_controller` child (VelocityUpdater), else EulerUpdater.
//
// Placing a particle: with the effect's align, its position through the
// whole transform; otherwise its position plus the translation.
//
// Main thread only; updates allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "effects/particles/particle_effect.h"
#include "utility/text/expression.h"

namespace kvr {

class Vector3Controller;
class XMLNode;

namespace EffectClasses {

class ParticleUpdater {
public:
    explicit ParticleUpdater(ParticleEffect& effect) : effect_(effect) {}
    ParticleUpdater(const ParticleUpdater&) = delete;
    ParticleUpdater& operator=(const ParticleUpdater&) = delete;
    virtual ~ParticleUpdater() = default;

    virtual void start(ParticleContainer& /*particles*/, const float& /*t*/, const Vector3& /*spawn_position*/) {}
    virtual void stop(ParticleContainer& /*particles*/) {}
    virtual void init_particle(ParticleContainer& /*particles*/, Particle& /*particle*/, const Matrix4& /*spawn*/,
                               const float& /*t*/) {}
    // t: effect time; dt: the frame step (0 while paused); frame: the
    // instance's transform this frame.
    virtual void update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame) = 0;
    virtual void load(const XMLNode& element) = 0;
    // True ends the instance.
    virtual bool is_finished() { return false; }
    // True when each particle moves by its own state alone: then update
    // may be run a stretch of particles at a time (update_stretch), with
    // the same result.
    virtual bool moves_independently() const { return false; }
    // update for the particles [first, end) only; only where
    // moves_independently.
    virtual void update_stretch(ParticleContainer& /*particles*/, const float& /*t*/, const float& /*dt*/,
                                const Matrix4& /*frame*/, std::size_t /*first*/, std::size_t /*end*/) {}

protected:
    ParticleEffect& effect_;
};

// Explicit Euler integration of velocity and the effect's gravity.
class EulerUpdater final : public ParticleUpdater {
public:
    explicit EulerUpdater(ParticleEffect& effect);
    void update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame) override;
    void load(const XMLNode&) override {}
    bool moves_independently() const override { return true; }
    void update_stretch(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame,
                        std::size_t first, std::size_t end) override;

private:
    Vector3 gravity_;
};

// Velocities from keyed curves over ranges of particles, sampled at the
// effect time over each particle's life span. Ignores gravity and the
// particles' windows; a range outside the container is skipped whole.
class VelocityUpdater final : public ParticleUpdater {
public:
    struct Assignment {
        // 64-bit, so that the end after the largest 32-bit index is a number.
        std::int64_t first = 0;
        std::int64_t end = 0;
        std::unique_ptr<Vector3Controller> velocity;
    };

    explicit VelocityUpdater(ParticleEffect& effect);
    ~VelocityUpdater() override;
    void update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame) override;
    void load(const XMLNode& element) override;
    const std::vector<Assignment>& assignments() const { return assignments_; }

private:
    std::vector<Assignment> assignments_;
};

// Positions from expressions of the particle's age ("t"), "position",
// "velocity", "normal" and, for effects with gravity, "gravity" (rotated
// into world orientation with gravity_align). Defaults: "position +
// velocity * t" and "gravity * (t * t)". The particles' own values never
// change; only world_position is written. Compile errors of the
// expressions pass out of load.
class CustomUpdater final : public ParticleUpdater {
public:
    explicit CustomUpdater(ParticleEffect& effect) : ParticleUpdater(effect) {}
    void update(ParticleContainer& particles, const float& t, const float& dt, const Matrix4& frame) override;
    void load(const XMLNode& element) override;

private:
    ExpressionProgram position_program_;
    ExpressionProgram gravity_program_;
};

// The expression context every custom updater shares, with its five
// variables in this order: "t", "position", "gravity", "velocity", "normal".
class ParticleExpressionContext {
public:
    enum Variable { t, position, gravity, velocity, normal, variable_count };
    static ParticleExpressionContext& instance();
    Expression expression;
    std::int32_t index[variable_count];

private:
    ParticleExpressionContext();
};

// Makes an updater for an effect whose element has the child.
using ParticleUpdaterMaker = std::function<std::unique_ptr<ParticleUpdater>(ParticleEffect&)>;
// An updater joins the choice under its child element's name ("novodex",
// "mini_physics" or "deflection").
void add_particle_updater(script::idstring child_name, ParticleUpdaterMaker maker);
// The updater the element asks for (see above), not yet loaded.
std::unique_ptr<ParticleUpdater> make_particle_updater(const XMLNode& element, ParticleEffect& effect);

}  // namespace EffectClasses

}  // namespace kvr
