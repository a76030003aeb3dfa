// Particle visualizers that show particles as game geometry:
// - "model": one copy of a model per active particle, all copies of the
//   visualizer (every running instance of its effect) in one batched
//   ModelInstanceGroup, drawn by the first started instance. The model is
//   the object `model` of a template unit of type `unit`, spawned once and
//   kept out of the game; the group is built again when that model is gone
//   (the level that held the template unloaded). Making the template runs
//   the unit's scripts, so it is made only where the effect manager allows
//   a call-out (an instance's start and update), never while drawing or
//   stopping. Particles without an
//   orientation get a random one; a rotation_speed_controller rolls them
//   about their direction of flight (turns per second over their life).
// - "unit": a real unit per active particle, taken from the effect
//   manager's unit pool (effect_unit_pool.h) and handed back when the
//   particle dies. Units face the particle's velocity (turned by `roll`),
//   its orientation, or keep the spawn's rotation ("normal"). When no unit
//   can be had, the rest of the particles wait for the next frame.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "effects/particles/particle_visualizers.h"
#include "script/making.h"
#include "script/script_value.h"
#include "utility/text/idstring.h"

namespace kvr {

class ModelInstanceGroup;

namespace EffectClasses {

class ModelVisualizer final : public Visualizer {
public:
    class Instance;

    ModelVisualizer();
    ~ModelVisualizer() override;
    void load(const XMLNode& element);
    std::unique_ptr<VisualizerInstance> create_instance(ParticleEffect::Instance& instance) const override;

    // Builds the group when it is missing or its model is gone; false when
    // it cannot be built (no unit of the type, no such object, no model) or
    // while it is being built (the template's scripts started this effect).
    // Calls out: making the template runs scripts.
    bool ensure_group() const;
    // The group is there and its model lives; never calls out.
    bool group_intact() const;
    ModelInstanceGroup* group() const { return group_.get(); }
    const std::vector<Instance*>& active_instances() const { return active_instances_; }

    script::idstring unit;
    script::idstring model;
    std::unique_ptr<FloatController> rotation_speed_controller;

private:
    void release_group() const;

    mutable std::unique_ptr<ModelInstanceGroup> group_;
    mutable script::ScriptValue model_object_;
    mutable script::ScriptValue template_unit_;
    mutable std::vector<Instance*> active_instances_;
    // Set while ensure_group makes the template (script/making.h).
    mutable script::MakingFlag building_;
};

class UnitVisualizer final : public Visualizer {
public:
    class Instance;

    void load(const XMLNode& element);
    std::unique_ptr<VisualizerInstance> create_instance(ParticleEffect::Instance& instance) const override;

    script::idstring unit;
    bool orient_velocity = true;
    bool orient_particle = false;
    bool orient_normal = false;
    float roll = 0.0f;
};

// Joins "model" and "unit" to the visualizer kinds.
void add_game_visualizers();

}  // namespace EffectClasses

}  // namespace kvr
