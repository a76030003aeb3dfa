// Particle effects (`particle_effect`): a fixed set of particle templates,
// one updater that moves them (particle_updaters.h) and an ordered list of
// visualizers that show them (particle_visualizers.h).
//
// Every start copies the templates into the instance's own particles with
// random variation (start and end times, start velocity, normal jitter);
// no particle is made or destroyed while the instance runs: "emission" is
// each particle's own window start_time <= t < end_time of effect time.
// The instance lives for the effect's `time` less the start time it was
// given, or until its updater reports it finished, or until the object it
// follows is gone. Released instances wait in the definition's pool and are
// reused, particles and visualizer instances included.
//
// Loading yields nothing, silently, when a `particle` or `assign_particle`
// selection reaches past num_particles or when no visualizer was made.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "effects/effect.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"

namespace kvr {

class EffectManager;
class FloatController;
class XMLNode;

struct Particle {
    // In the instance's own space.
    Vector3 position;
    Vector3 world_position;
    // Units per second.
    Vector3 velocity;
    // A unit direction or zero.
    Vector3 normal;
    // All zero: none.
    GQuat orientation{0.0f, 0.0f, 0.0f, 0.0f};
    float start_time = 0.0f;
    float end_time = 0.0f;
    // Templates only: the full width of the random spreads.
    float start_variation = 0.0f;
    float end_variation = 0.0f;
    // A factor on the motion at effect time; null: 1. Owned by the
    // definition.
    const FloatController* velocity_scaler = nullptr;
    std::int32_t bounce_count = 0;

    bool active(float t) const { return start_time <= t && t < end_time; }
};

// The live particles of one instance.
struct ParticleContainer {
    ParticleContainer(std::int32_t particle_count, std::int32_t particle_capacity)
        : particles(static_cast<std::size_t>(particle_count)), count(particle_count), capacity(particle_capacity) {}

    std::vector<Particle> particles;
    std::int32_t count;
    std::int32_t capacity;
    // The updater's.
    void* context = nullptr;
    // Its instance was stopped while its update runs (a call-out of the
    // update): the updater starts no more effects in that update.
    bool ended = false;
};

namespace EffectClasses {

class ParticleUpdater;
class Visualizer;
class VisualizerInstance;

class ParticleEffect final : public EffectProducer {
public:
    // Beyond this an effect file asks for more than any effect shows (a
    // particle count, a visualizer's or velocity curves' selections); such
    // an effect, or selection, is dropped rather than exhausting memory.
    static constexpr std::int32_t max_particles = 1 << 20;

    class Instance final : public Class<Instance, EffectInstance> {
    public:
        static constexpr std::uint32_t class_id = 0x26d141db;

        Instance(ParticleEffect& effect, const Timer* timer);
        ~Instance() override;

        void render(RenderDevice* device) override;
        void update() override;
        bool is_alive() override;
        void release() override;
        // Told to the particles as well, for the updater.
        void set_ended(bool ended) override;

        ParticleEffect& effect() const { return effect_; }
        ParticleContainer& particles() { return particles_; }
        const Matrix4& spawn_transform() const { return spawn_transform_; }
        Vector3 spawn_position() const;
        // The frame step of the last update: 0 while paused or at the end.
        float frame_step() const { return frame_step_; }
        const std::vector<std::unique_ptr<VisualizerInstance>>& visualizers() const { return visualizers_; }

    private:
        friend class ParticleEffect;
        void initialise(const EffectSpawnParameters& params, const EffectPoints& points);

        ParticleEffect& effect_;
        Matrix4 spawn_transform_;
        script::ScriptValue parent_;
        bool finished_ = false;
        bool attached_ = false;
        float end_time_ = 0.0f;
        float frame_step_ = 0.0f;
        std::vector<std::unique_ptr<VisualizerInstance>> visualizers_;
        ParticleContainer particles_;
    };

    // The factory's `particle_effect` entry.
    static std::unique_ptr<EffectProducer> parse(const XMLNode& element, EffectManager& manager);

    explicit ParticleEffect(EffectManager& manager);
    ~ParticleEffect() override;

    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

    EffectManager& manager() const { return manager_; }
    ParticleUpdater& updater() const { return *updater_; }
    const std::vector<std::unique_ptr<Visualizer>>& visualizers() const { return visualizers_; }
    const std::vector<Particle>& templates() const { return templates_; }
    bool has_gravity() const { return has_gravity_; }
    const Vector3& gravity() const { return gravity_; }
    bool gravity_align() const { return gravity_align_; }
    bool align() const { return align_; }
    bool normal_align() const { return normal_align_; }
    float time() const { return time_; }
    std::int32_t num_particles() const { return num_particles_; }
    std::int32_t capacity() const { return capacity_; }
    const Vector3& velocity_min() const { return velocity_min_; }
    const Vector3& velocity_max() const { return velocity_max_; }
    std::size_t running_count() const { return running_.size(); }

private:
    // False when a selection reaches past the particles.
    bool read_particle(const XMLNode& element);
    bool read_visualizer(const XMLNode& element);

    std::set<Instance*> running_;
    std::vector<std::unique_ptr<Instance>> pool_;
    bool has_gravity_ = false;
    Vector3 gravity_;
    bool gravity_align_ = false;
    bool align_ = false;
    bool normal_align_ = false;
    float time_ = 1.0f;
    float start_variation_ = 0.0f;
    float end_variation_ = 0.0f;
    Vector3 velocity_min_;
    Vector3 velocity_max_;
    Vector3 normal_jitter_;
    std::int32_t num_particles_ = 1;
    std::int32_t capacity_ = 1;
    std::vector<Particle> templates_;
    EffectManager& manager_;
    std::unique_ptr<ParticleUpdater> updater_;
    std::vector<std::unique_ptr<Visualizer>> visualizers_;
    std::vector<std::unique_ptr<FloatController>> scaler_controllers_;
};

// A particle selection of `range` ("first end", end exclusive; equal
// numbers select the one particle) or `index`: false without either (no
// particle). A range whose first number is above its end selects nothing
// and counts as reaching past the particles. 64-bit, so that the end after
// the largest 32-bit index is a number.
struct ParticleRange {
    std::int64_t first = 0;
    std::int64_t end = 0;
};
bool read_particle_range(const XMLNode& element, ParticleRange& range);

}  // namespace EffectClasses

}  // namespace kvr
