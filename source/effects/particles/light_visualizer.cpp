#include "effects/particles/light_visualizer.h"

#include "animation/controller_xml.h"
#include "render/rendering_environment.h"
#include "scene/camera.h"
#include "scene/scene_manager.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"

namespace kvr {

using script::interned;

namespace {

constexpr float inverse_255 = 0.003921568859f;

// The parameters the pool hands a lit light; the light then derives.
void hand_over(PooledLight& pooled, const ParticleLight& from) {
    Light& light = pooled.light;
    light.set_property_flags(from.flags);
    light.set_enable(true);
    light.set_local_position(from.position);
    light.set_multiplier(from.multiplier);
    light.set_rgba(from.color);
    light.set_far_range(from.far_range);
    light.raise_change_counter();
    light.apply_animation();
}

void switch_off(Light& light) {
    light.set_enable(false);
    light.set_property_flags(Light::default_properties);
    light.apply_animation();
}

}  // namespace

EffectLightPool::EffectLightPool(std::int32_t size, SceneManager* scene) : scene_(scene) {
    for (std::int32_t i = 0; i < size; ++i) {
        PooledLight& pooled = *lights_.emplace_back(std::make_unique<PooledLight>());
        free_.push_back(&pooled);
        pooled.light.set_enable(false);
        pooled.light.apply_animation();
        if (scene_ != nullptr) scene_->add_light(&pooled.light);
    }
}

EffectLightPool::~EffectLightPool() {
    for (auto& pooled : lights_) {
        if (pooled->owner != nullptr) pooled->owner->light = nullptr;
        if (scene_ != nullptr) scene_->remove_light(&pooled->light);
    }
}

void EffectLightPool::reregister() {
    if (scene_ == nullptr) return;
    for (auto& pooled : lights_) {
        scene_->remove_light(&pooled->light);
        scene_->add_light(&pooled->light);
    }
}

void EffectLightPool::release(ParticleLight& owner) {
    PooledLight* pooled = owner.light;
    if (pooled == nullptr) return;
    switch_off(pooled->light);
    for (auto it = in_use_.begin(); it != in_use_.end(); ++it) {
        if (*it == pooled) {
            in_use_.erase(it);
            break;
        }
    }
    pooled->owner = nullptr;
    free_.push_back(pooled);
    owner.light = nullptr;
}

void EffectLightPool::release_all(std::vector<ParticleLight>& lights) {
    for (ParticleLight& light : lights) release(light);
}

void EffectLightPool::assign(std::vector<ParticleLight>& lights) {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const Camera* camera = environment != nullptr ? environment->camera : nullptr;
    for (ParticleLight& l : lights) {
        if (!l.enabled) {
            release(l);
            continue;
        }
        if (camera != nullptr) {
            bool visible = true;
            for (const Frustum::Plane& plane : camera->frustum().planes) {
                if (Vector3::dot(l.position - plane.point, plane.normal) < -l.far_range) {
                    visible = false;
                    break;
                }
            }
            if (!visible) continue;
        }
        const float priority = (l.color.r + l.color.g + l.color.b) * l.far_range;
        if (l.light == nullptr) {
            PooledLight* taken = nullptr;
            if (!free_.empty()) {
                taken = free_.back();
                free_.pop_back();
            } else {
                // The lowest bid below this one gives its light up.
                const auto lowest = in_use_.begin();
                if (lowest == in_use_.end() || !((*lowest)->priority < priority)) continue;
                taken = *lowest;
                in_use_.erase(lowest);
                taken->owner->light = nullptr;
            }
            l.light = taken;
        } else {
            // Its priority changes: out of the order first.
            for (auto it = in_use_.begin(); it != in_use_.end(); ++it) {
                if (*it == l.light) {
                    in_use_.erase(it);
                    break;
                }
            }
        }
        l.light->owner = &l;
        l.light->priority = priority;
        in_use_.insert(l.light);
        hand_over(*l.light, l);
    }
}

namespace EffectClasses {

LightVisualizer::LightVisualizer() = default;
LightVisualizer::~LightVisualizer() = default;

void LightVisualizer::load(const XMLNode& element) {
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& child = **it;
        const script::idstring name = child.name_id();
        if (name == interned<"data">()) {
            Vector3 color;
            if (child.read_vector3(color, interned<"color">())) color_min = color_max = color;
            if (child.has_parameter_id(interned<"color_min">()) && child.has_parameter_id(interned<"color_max">())) {
                child.read_vector3(color_min, interned<"color_min">());
                child.read_vector3(color_max, interned<"color_max">());
            }
            float value = 0.0f;
            if (child.read_float(value, interned<"multiplier">())) multiplier_min = multiplier_max = value;
            if (child.has_parameter_id(interned<"multiplier_min">()) &&
                child.has_parameter_id(interned<"multiplier_max">())) {
                child.read_float(multiplier_min, interned<"multiplier_min">());
                child.read_float(multiplier_max, interned<"multiplier_max">());
            }
            if (child.read_float(value, interned<"far_range">())) far_range_min = far_range_max = value;
            if (child.has_parameter_id(interned<"far_range_min">()) &&
                child.has_parameter_id(interned<"far_range_max">())) {
                child.read_float(far_range_min, interned<"far_range_min">());
                child.read_float(far_range_max, interned<"far_range_max">());
            }
            bool on = false;
            if (child.read_bool(on, interned<"specular">()) && on) flags += Light::specular;
            on = false;
            if (child.read_bool(on, interned<"shadowcaster">()) && on) flags += Light::shadow_caster;
        } else if (name == interned<"color_controller">()) {
            color_controller = load_vector3_controller(child, 1.0f);
        } else if (name == interned<"multiplier_controller">()) {
            multiplier_controller = load_float_controller(child, 1.0f);
        } else if (name == interned<"far_range_controller">()) {
            far_range_controller = load_float_controller(child, 1.0f);
        }
    }
}

class LightVisualizer::Instance final : public VisualizerInstance {
public:
    Instance(const LightVisualizer& light, ParticleEffect::Instance& instance)
        : VisualizerInstance(light, instance), light_(light) {}
    ~Instance() override { stop(); }

    void start(const EffectSpawnParameters&, const EffectPoints&) override {
        lights_.assign(assigned(), ParticleLight{});
        const LightVisualizer& v = light_;
        for (ParticleLight& l : lights_) {
            l.flags = v.flags;
            if (!v.color_controller) {
                Vector3 c = v.color_min;
                if (!(v.color_max == v.color_min)) {
                    const float r1 = random_unit();
                    const float r2 = random_unit();
                    const float r3 = random_unit();
                    c = {random_spread(c.x, v.color_max.x, r3), random_spread(c.y, v.color_max.y, r2),
                         random_spread(c.z, v.color_max.z, r1)};
                }
                l.color = {c.x * inverse_255, c.y * inverse_255, c.z * inverse_255, 1.0f};
            }
            if (!v.multiplier_controller) {
                l.multiplier = v.multiplier_min;
                if (v.multiplier_max != v.multiplier_min)
                    l.multiplier = random_spread(v.multiplier_min, v.multiplier_max, random_unit());
            }
            if (!v.far_range_controller) {
                l.far_range = v.far_range_min;
                if (v.far_range_max != v.far_range_min)
                    l.far_range = random_spread(v.far_range_min, v.far_range_max, random_unit());
            }
        }
    }

    void update() override {
        const float t = instance_.time();
        for (std::size_t i = 0; i < lights_.size(); ++i) {
            const Particle& p = particle(i);
            ParticleLight& l = lights_[i];
            l.enabled = p.active(t);
            if (!l.enabled) continue;
            const float life = (t - p.start_time) / (p.end_time - p.start_time);
            if (light_.color_controller) {
                Vector3 c;
                light_.color_controller->evaluate(life, &c);
                l.color = {c.x * inverse_255, c.y * inverse_255, c.z * inverse_255, 1.0f};
            }
            if (light_.multiplier_controller) light_.multiplier_controller->evaluate(life, &l.multiplier);
            if (light_.far_range_controller) light_.far_range_controller->evaluate(life, &l.far_range);
            l.position = p.world_position;
        }
        instance_.effect().manager().light_pool().assign(lights_);
    }

    void stop() override {
        if (EffectLightPool* pool = instance_.effect().manager().existing_light_pool()) pool->release_all(lights_);
        lights_.clear();
    }

    const std::vector<ParticleLight>& lights() const { return lights_; }

private:
    const LightVisualizer& light_;
    std::vector<ParticleLight> lights_;
};

std::unique_ptr<VisualizerInstance> LightVisualizer::create_instance(ParticleEffect::Instance& instance) const {
    return std::make_unique<Instance>(*this, instance);
}

}  // namespace EffectClasses

}  // namespace kvr
