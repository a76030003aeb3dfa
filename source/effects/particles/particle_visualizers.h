// Particle visualizers: how a particle effect shows its particles.
//
// A Visualizer belongs to the effect definition; every running instance of
// the effect has one VisualizerInstance per visualizer, started at each
// start of the instance (also after reuse), updated after the updater moved
// the particles, drawn with the instance and stopped at its release. A
// visualizer looks only at its assigned particles (`assign_particle`
// children, in order, repeats allowed), and at one only while it is active.
// For a particle, age = t - start_time and life = age / (end_time -
// start_time).
//
// Kinds by the `type` attribute: "halo" (a quad per active particle in the
// manager's billboard group of its texture, blend, alignment and render
// template), "unit_spawner" (units of one type at the active particles, at
// a rate), "light" (light_visualizer.h). "model" and "unit" join later
// (add_visualizer_kind); any other type makes nothing.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "effects/effect_manager.h"
#include "effects/particles/particle_effect.h"
#include "render/model/billboard_group.h"

namespace kvr {

class FloatController;
class StepVector2Controller;
class Vector2Controller;
class Vector3Controller;

namespace EffectClasses {

class VisualizerInstance;

class Visualizer {
public:
    Visualizer() = default;
    Visualizer(const Visualizer&) = delete;
    Visualizer& operator=(const Visualizer&) = delete;
    virtual ~Visualizer() = default;

    virtual std::unique_ptr<VisualizerInstance> create_instance(ParticleEffect::Instance& instance) const = 0;
    // The key of the quads it draws; null for kinds that draw none.
    virtual const BillboardKey* billboard_key() const { return nullptr; }

    std::vector<std::int32_t> particle_indices;
};

class VisualizerInstance {
public:
    VisualizerInstance(const Visualizer& visualizer, ParticleEffect::Instance& instance)
        : visualizer_(visualizer), instance_(instance) {}
    VisualizerInstance(const VisualizerInstance&) = delete;
    VisualizerInstance& operator=(const VisualizerInstance&) = delete;
    virtual ~VisualizerInstance() = default;

    virtual void start(const EffectSpawnParameters& params, const EffectPoints& points) = 0;
    virtual void render(RenderDevice* /*device*/) {}
    virtual void update() = 0;
    virtual void stop() {}
    // True when update may be run a stretch at a time, each stretch right
    // after the updater moved it (the particles then read while in the
    // cache): the visualizer looks at particle i as its assigned i, reads
    // nothing else the updater writes, and changes nothing but its own
    // state. Then begin_update, update_stretch over [first, end) of the
    // particles in order, end_update do what update does.
    virtual bool follows_in_order() const { return false; }
    virtual void begin_update() {}
    virtual void update_stretch(std::size_t /*first*/, std::size_t /*end*/) {}
    virtual void end_update() {}

protected:
    // The assigned particle i, with the effect time.
    Particle& particle(std::size_t i) const {
        return instance_.particles().particles[static_cast<std::size_t>(visualizer_.particle_indices[i])];
    }
    std::size_t assigned() const { return visualizer_.particle_indices.size(); }

    const Visualizer& visualizer_;
    ParticleEffect::Instance& instance_;
};

class HaloVisualizer final : public Visualizer {
public:
    class Instance;

    HaloVisualizer();
    ~HaloVisualizer() override;
    // The `visualizer` element of a halo.
    void load(const XMLNode& element, EffectManager& manager);

    std::unique_ptr<VisualizerInstance> create_instance(ParticleEffect::Instance& instance) const override;
    const BillboardKey* billboard_key() const override { return &key_; }

    Vector2 origo{0.5f, 0.5f};
    Vector2 frame_start{0.0f, 0.0f};
    Vector2 frame_size{1.0f, 1.0f};
    std::vector<Vector2> uv_frames;
    std::int32_t num_frames = 1;
    Vector2 size_min{100.0f, 100.0f};
    std::int32_t size_min_point = -1;
    Vector2 size_max{100.0f, 100.0f};
    std::int32_t size_max_point = -1;
    bool uniform_size = true;
    std::uint8_t opacity_min = 255;
    std::uint8_t opacity_max = 255;
    float rotation_speed_min = 0.0f;
    float rotation_speed_max = 0.0f;
    std::uint32_t color = 0xffffffff;
    std::unique_ptr<FloatController> rotation_controller;
    std::unique_ptr<FloatController> rotation_speed_controller;
    std::unique_ptr<FloatController> opacity_controller;
    std::unique_ptr<Vector3Controller> color_controller;
    std::unique_ptr<StepVector2Controller> uv_animation;
    std::unique_ptr<Vector2Controller> size_controller;
    bool use_normal = false;

private:
    BillboardKey key_;
};

class UnitSpawnVisualizer final : public Visualizer {
public:
    class Instance;

    void load(const XMLNode& element);
    std::unique_ptr<VisualizerInstance> create_instance(ParticleEffect::Instance& instance) const override;

    script::idstring unit;
    float spawn_interval = 0.0f;
};

// Makes a visualizer of a kind from its `visualizer` element; null when it
// cannot be built.
using VisualizerParser = std::function<std::unique_ptr<Visualizer>(const XMLNode& element, ParticleEffect& effect)>;
void add_visualizer_kind(script::idstring type, VisualizerParser parser);
// Null for a type no kind has, which is said at the element.
std::unique_ptr<Visualizer> create_visualizer(script::idstring type, const XMLNode& element, ParticleEffect& effect);

// The frame offsets of a `uv_animation`, `uv_anim` or `uv_randomizer`
// element, row after row.
std::vector<Vector2> uv_frame_sequence(Vector2 frame_start, Vector2 frame_size, Vector2 primary, Vector2 secondary,
                                       std::int32_t num_frames);

}  // namespace EffectClasses

}  // namespace kvr
