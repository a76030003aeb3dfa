#include "effects/fluids/fluid_effect.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "animation/controller_xml.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "script/libraries/timer_manager.h"
#include "utility/text/ascii.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace EffectClasses {

namespace {

constexpr float degrees_to_radians = 0.017453292f;

// The controller's value at x, or the fallback without one.
template <class T, class C>
T evaluate_or(const C* controller, float x, T fallback) {
    if (controller != nullptr) controller->evaluate(x, &fallback);
    return fallback;
}

float input_of(const ControllerInput& input, const FluidParticle& p, float life) {
    switch (input.source) {
        case ControllerInput::density: return (p.density - input.min) / (input.max - input.min);
        case ControllerInput::velocity: return (p.velocity.length() - input.min) / (input.max - input.min);
        case ControllerInput::height: return (p.position.z * 100.0f - input.min) / (input.max - input.min);
        default: return (life - p.life) / life;
    }
}

}  // namespace

void ControllerInput::read(const XMLNode& element) {
    static const char* const names[] = {"time", "density", "velocity", "height", ""};
    static const std::int32_t values[] = {time, density, velocity, height, source};
    std::string text;
    if (element.read_string(text, interned<"source">()) && !text.empty())
        element.read_choice(source, interned<"source">(), names, values);
    element.read_float(min, interned<"min">());
    element.read_float(max, interned<"max">());
}

void FluidVisual::read(const XMLNode& element, EffectManager& manager) {
    std::string image;
    std::string image_place;
    std::int32_t blend = 2;
    std::int32_t alignment = 0;
    idstring render_template;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        const idstring name = child.name_id();
        if (name == interned<"data">()) {
            if (child.read_string(image, interned<"image">())) {
                image = ascii_lower(std::move(image));
                image_place = data_value_place(child, interned<"image">()).text();
            }
            if (child.has_parameter_id(interned<"blend">())) blend = billboard_blend(child);
            if (child.has_parameter_id(interned<"billboard_type">())) {
                alignment = billboard_alignment(child, interned<"billboard_type">(), true);
                use_normal = alignment == 2 || alignment == 3;
            }
            child.read_id(render_template, interned<"render_template">());
            child.read_vector2(size.x, size.y, interned<"size">());
            child.read_int(opacity, interned<"opacity">());
            if (child.read_float(rotation_speed, interned<"rotation_speed">())) rotation_speed *= degrees_to_radians;
            child.read_vector2(origo.x, origo.y, interned<"origo">());
        } else if (name == interned<"rotation_controller">()) {
            rotation_controller = load_float_controller(child, 1.0f);
            rotation_input.read(child);
        } else if (name == interned<"opacity_controller">()) {
            opacity_controller = load_float_controller(child, 1.0f);
            opacity_input.read(child);
        } else if (name == interned<"color_controller">()) {
            color_controller = load_vector3_controller(child, 1.0f);
            color_input.read(child);
        } else if (name == interned<"size_controller">()) {
            size_controller = load_vector2_controller(child, 1.0f);
            size_input.read(child);
        }
    }
    if (render_template.empty()) render_template = interned<"Halo">();
    billboard_key = manager.billboard_key(idstring(image), blend, alignment, render_template, image_place);
}

void FluidVisual::rebuild(const FluidParticle* particles, std::uint32_t count, float life) {
    const bool any_controller = rotation_controller || opacity_controller || color_controller || size_controller;
    quads.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const FluidParticle& p = particles[k];
        BillboardQuad& quad = quads[k];
        quad.position = p.position * 100.0f;
        quad.origo = origo;
        quad.uv_min = {0.0f, 0.0f};
        quad.uv_max = {1.0f, 1.0f};
        const float age = life - p.life;
        quad.angle = rotation_controller
                         ? evaluate_or(rotation_controller.get(), input_of(rotation_input, p, life), 0.0f) *
                               degrees_to_radians
                         : age * rotation_speed;
        const Vector2 scale = evaluate_or(size_controller.get(), input_of(size_input, p, life), Vector2{1.0f, 1.0f});
        quad.size = {size.x * scale.x, size.y * scale.y};
        std::uint32_t argb = color;
        if (color_controller) {
            const Vector3 v = evaluate_or(color_controller.get(), input_of(color_input, p, life), Vector3{});
            argb = (argb & 0xff000000u) | truncated_low_byte(v.x) << 16 | truncated_low_byte(v.y) << 8 |
                   truncated_low_byte(v.z);
        }
        const std::uint32_t alpha =
            opacity_controller ? truncated_low_byte(evaluate_or(opacity_controller.get(),
                                                                input_of(opacity_input, p, life), 0.0f))
                               : static_cast<std::uint32_t>(opacity);
        quad.color = (argb & 0x00ffffffu) | (alpha & 0xffu) << 24;
        // Without any controller the quads are opaque white, whatever the
        // opacity says.
        if (!any_controller) quad.color = 0xffffffffu;
        quad.normal = use_normal ? p.velocity.normalized() : Vector3{};
    }
}

class FluidEffect::Instance final : public EffectInstance {
public:
    Instance(FluidEffect& owner, const Timer* timer) : EffectInstance(timer), effect(owner) {}

    void render(RenderDevice*) override {
        BillboardGroup* group = effect.visual_.group;
        if (group != nullptr) group->quads.insert(group->quads.end(), effect.visual_.quads.begin(), effect.visual_.quads.end());
    }

    void update() override {
        const std::int32_t frame = TimerManager::instance().frame_number;
        if (frame == effect.last_frame_ || !effect.fluid_) return;
        NovodexFluid& fluid = *effect.fluid_;
        fluid.update_buffer();
        effect.visual_.rebuild(fluid.particles(), fluid.particle_count(), fluid.particle_life_time());
        effect.last_frame_ = frame;
    }

    bool is_alive() override { return time() <= end_time; }

    void release() override {
        const auto found = effect.running_.find(this);
        if (found == effect.running_.end()) return;
        effect.running_.erase(found);
        effect.pool_.push_back(this);
        if (--effect.instance_count_ == 0) {
            effect.fluid_.reset();
            effect.visual_.quads.clear();
        }
    }

    FluidEffect& effect;
    float end_time = 0.0f;
};

FluidEffect::FluidEffect(EffectManager& manager, std::unique_ptr<FluidDefinition> description)
    : description_(std::move(description)), manager_(manager) {}

FluidEffect::~FluidEffect() {
    // The instance lists release theirs first; any still running go here.
    while (!running_.empty()) (*running_.begin())->release();
}

EffectInstance* FluidEffect::create_instance(const EffectSpawnParameters& params, const EffectPoints&, float start_time,
                                             Timer* timer, ViewPort*) {
    Instance* instance;
    if (!pool_.empty()) {
        instance = pool_.back();
        pool_.pop_back();
    } else {
        instance = made_.emplace_back(std::make_unique<Instance>(*this, timer)).get();
    }
    instance->end_time = time_ - start_time;
    instance->restart_clock(timer, start_time);
    running_.insert(instance);
    if (instance_count_++ == 0) {
        fluid_ = std::make_unique<NovodexFluid>(*description_);
        fluid_->sample(params.position);
    }
    // The group of the spawn's list, taken while the spawn is in progress.
    if (visual_.group == nullptr) visual_.group = manager_.billboard_group(visual_.billboard_key);
    Matrix4 spawn = normal_frame(params.normal);
    spawn.m[3][0] = params.position.x;
    spawn.m[3][1] = params.position.y;
    spawn.m[3][2] = params.position.z;
    fluid_->spawn(spawn);
    return instance;
}

std::unique_ptr<EffectProducer> FluidEffect::parse(const XMLNode& element, EffectManager& manager) {
    auto effect = std::make_unique<FluidEffect>(manager, FluidDefinition::create(element));
    element.read_float(effect->time_, interned<"time">());
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        if ((*it)->name_id() == interned<"visualizer">()) effect->visual_.read(**it, manager);
    }
    return effect;
}

void add_fluid_effects() { add_effect_kind(interned<"fluid">(), &FluidEffect::parse); }

}  // namespace EffectClasses

}  // namespace kvr
