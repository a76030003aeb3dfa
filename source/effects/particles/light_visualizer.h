// Particle lights: the light visualizer (`type` "light") and the pool of
// scene lights it borrows from.
//
// Each assigned particle is a small point light at its world position, its
// colour (0-255 per component), multiplier and range drawn from ranges at
// each start or given over the particle's life by controllers. Particles
// own no scene lights: the effect light pool owns `size` lights (the
// context's `effect_light_pool` setting, 10 by default), added to the
// scene once and disabled while nobody holds them, and lends them every
// frame to the visible particle lights of highest priority, (r + g + b) x
// range. A light none can be had for is simply not lit.
//
// The pool belongs to the effect manager and lives as long as it; its
// lights stay in the scene's light lists for that time (reregister puts
// them back after the scene's unload). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "effects/particles/particle_visualizers.h"
#include "scene/light.h"
#include "utility/math/color.h"

class SceneManager;

namespace kvr {

struct PooledLight;

// One particle's light, as the pool sees it.
struct ParticleLight {
    Vector3 position;
    float multiplier = 1.0f;
    // 0 to 1.
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float far_range = 5000.0f;
    std::uint32_t flags = Light::default_properties;
    bool enabled = true;
    // Lent by the pool; not owned.
    PooledLight* light = nullptr;
};

struct PooledLight {
    ParticleLight* owner = nullptr;
    float priority = 0.0f;
    Light light;
};

class EffectLightPool {
public:
    // Makes the lights and adds them to the scene (none: not added).
    EffectLightPool(std::int32_t size, SceneManager* scene);
    EffectLightPool(const EffectLightPool&) = delete;
    EffectLightPool& operator=(const EffectLightPool&) = delete;
    // Takes the lights out of the scene.
    ~EffectLightPool();

    // Once per update of a light visualizer instance.
    void assign(std::vector<ParticleLight>& lights);
    void release(ParticleLight& light);
    void release_all(std::vector<ParticleLight>& lights);
    // Every light out of the scene's lists and in again.
    void reregister();

    std::int32_t size() const { return static_cast<std::int32_t>(lights_.size()); }
    const PooledLight& light(std::int32_t index) const { return *lights_[static_cast<std::size_t>(index)]; }
    std::size_t lent() const { return in_use_.size(); }

private:
    struct ByPriority {
        bool operator()(const PooledLight* a, const PooledLight* b) const { return a->priority < b->priority; }
    };

    std::vector<std::unique_ptr<PooledLight>> lights_;
    std::multiset<PooledLight*, ByPriority> in_use_;
    std::vector<PooledLight*> free_;
    SceneManager* scene_;
};

namespace EffectClasses {

class LightVisualizer final : public Visualizer {
public:
    class Instance;

    LightVisualizer();
    ~LightVisualizer() override;
    // The `visualizer` element of a light.
    void load(const XMLNode& element);
    std::unique_ptr<VisualizerInstance> create_instance(ParticleEffect::Instance& instance) const override;

    Vector3 color_min{1.0f, 1.0f, 1.0f};
    Vector3 color_max{1.0f, 1.0f, 1.0f};
    float multiplier_min = 1.0f;
    float multiplier_max = 1.0f;
    float far_range_min = 5000.0f;
    float far_range_max = 5000.0f;
    std::uint32_t flags = Light::default_properties;
    std::unique_ptr<Vector3Controller> color_controller;
    std::unique_ptr<FloatController> multiplier_controller;
    std::unique_ptr<FloatController> far_range_controller;
};

}  // namespace EffectClasses

}  // namespace kvr
