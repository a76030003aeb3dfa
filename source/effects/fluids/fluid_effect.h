// Fluid effects (`fluid`): the particles of one effect fluid
// (physics/effects/novodex_fluid.h), shared by every running instance of
// the effect, drawn as quads of one billboard group. The first start makes
// the fluid and samples the bodies around it, every start adds the
// definition's bursts and emitters at its place, and the first instance
// updated in a frame grows the fluid's buffer and rebuilds the quads; the
// release of the last instance deletes the fluid.
//
// A quad's size, colour, opacity and angle come from controllers fed by the
// particle's age (0 to 1 over the particle life), density, speed or height,
// each mapped by its input's min and max. The factory makes the kind only
// while the effect physics has hardware (effect.h). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "animation/controller.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "physics/effects/fluid_definition.h"
#include "physics/effects/novodex_fluid.h"
#include "render/model/billboard_group.h"

namespace kvr {

class XMLNode;

namespace EffectClasses {

struct ControllerInput {
    enum Source : std::int32_t { time = 0, density = 1, velocity = 2, height = 3 };
    std::int32_t source = time;
    float min = 0.0f;
    float max = 1.0f;

    // Reads `source`, `min` and `max`; an unknown source keeps the current.
    void read(const XMLNode& element);
};

struct FluidVisual {
    BillboardKey billboard_key;
    std::vector<BillboardQuad> quads;
    BillboardGroup* group = nullptr;
    Vector2 size{100.0f, 100.0f};
    Vector2 origo{0.5f, 0.5f};
    std::int32_t opacity = 255;
    // Radians a second.
    float rotation_speed = 0.0f;
    std::uint32_t color = 0xffffffffu;
    bool use_normal = false;
    std::unique_ptr<FloatController> rotation_controller;
    std::unique_ptr<FloatController> opacity_controller;
    std::unique_ptr<Vector3Controller> color_controller;
    std::unique_ptr<Vector2Controller> size_controller;
    ControllerInput rotation_input;
    ControllerInput opacity_input;
    ControllerInput color_input;
    ControllerInput size_input;

    // One `visualizer` child: settings it does not give keep their values;
    // the key is made anew from its image, blend, alignment and template.
    void read(const XMLNode& element, EffectManager& manager);
    // One quad per particle of the buffer (kit units, scaled to centimetres).
    void rebuild(const FluidParticle* particles, std::uint32_t count, float particle_life);
};

class FluidEffect final : public EffectProducer {
public:
    class Instance;

    FluidEffect(EffectManager& manager, std::unique_ptr<FluidDefinition> description);
    ~FluidEffect() override;

    static std::unique_ptr<EffectProducer> parse(const XMLNode& element, EffectManager& manager);

    EffectInstance* create_instance(const EffectSpawnParameters& params, const EffectPoints& points, float start_time,
                                    Timer* timer, ViewPort* viewport) override;

    const FluidDefinition& description() const { return *description_; }
    // Null while no instance runs.
    NovodexFluid* fluid() const { return fluid_.get(); }
    std::int32_t instance_count() const { return instance_count_; }
    float time() const { return time_; }
    const FluidVisual& visual() const { return visual_; }

private:
    std::unique_ptr<FluidDefinition> description_;
    std::unique_ptr<NovodexFluid> fluid_;
    std::int32_t instance_count_ = 0;
    // No frame yet: the first update steps whatever the frame count.
    std::int32_t last_frame_ = -1;
    float time_ = 3.0f;
    std::set<Instance*> running_;
    std::vector<std::unique_ptr<Instance>> made_;
    // Released instances, reused last in, first out.
    std::vector<Instance*> pool_;
    FluidVisual visual_;
    EffectManager& manager_;
};

// Joins the kind to the factory.
void add_fluid_effects();

}  // namespace EffectClasses

}  // namespace kvr
