#include "effects/simple_halo_group.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "effects/composite_effects.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "utility/text/ascii.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

namespace {

constexpr float step_inverse = 65536.0f;
constexpr float step_lead = 1.0f / 65536.0f;

// 1 / duration, at most 65536 (also for an infinite or undefined quotient).
float inverse_of(float duration) {
    const float k = 1.0f / duration;
    return std::isfinite(k) && k < step_inverse ? k : step_inverse;
}

struct OpacityKey {
    float time;
    float value;
};

struct SizeKey {
    float time;
    float width;
    float height;
};

}  // namespace

float HaloRamp::value(float t) const {
    float sum = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) sum += std::clamp((t - start[i]) * inverse[i], 0.0f, 1.0f) * step[i];
    return sum;
}

namespace EffectClasses {

class SimpleHaloGroup::Instance final : public EffectInstance {
public:
    Instance(SimpleHaloGroup& owner, const Timer* timer) : EffectInstance(timer), group(owner) {}

    void render(RenderDevice*) override {
        if (billboard_group != nullptr)
            billboard_group->quads.insert(billboard_group->quads.end(), quads.begin(), quads.end());
    }

    void update() override {
        if (!visible || !is_alive()) return;
        quads.clear();
        const float t = time();
        const std::int32_t blend = group.key_.blend;
        Vector3 gravity = group.gravity_ * 0.5f;
        if (group.gravity_align_) gravity = rotate_by(gravity, transform);
        const Vector3 origin{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
        for (const SimpleHalo& halo : group.halos_) {
            const float o = halo.opacity.value(t);
            if (o <= 0.0f) continue;
            float w = 0.0f;
            float h = 0.0f;
            for (std::size_t i = 0; i < 4; ++i) {
                const float f = std::clamp((t - halo.width.start[i]) * halo.width.inverse[i], 0.0f, 1.0f);
                w += f * halo.width.step[i];
                h += f * halo.height_steps[i];
            }
            const float dt = t - halo.start;
            Vector3 p = halo.position + halo.velocity * dt;
            Vector3 n;
            if (group.align_) {
                p = rotate_by(p, transform);
                if (group.uses_normals_) n = rotate_by(halo.normal, transform);
            } else if (group.uses_normals_) {
                n = halo.normal;
            }
            p = p + gravity * (dt * dt) + origin;
            BillboardQuad& quad = quads.emplace_back();
            quad.position = p;
            quad.size = {w, h};
            quad.color = color_of(halo.color, o, blend);
            quad.normal = n;
        }
    }

    bool is_alive() override { return time() <= end; }

    void release() override {
        if (slot >= 0 && group.running_.contains(slot)) group.running_.release(slot);
        slot = -1;
        group.pool_.push_back(this);
    }

    static std::uint32_t color_of(std::uint32_t rgb, float o, std::int32_t blend) {
        if (o >= 1.0f) return rgb | 0xff000000u;
        if (blend == 0 || blend == 2) return rgb | (static_cast<std::uint32_t>(std::lround(o * 255.0f)) << 24);
        // Premultiplied: the group blends with source factor one.
        const auto f = static_cast<std::uint32_t>(std::lround(o * 256.0f));
        const std::uint32_t r = ((rgb >> 16) & 0xff) * f / 256;
        const std::uint32_t g = ((rgb >> 8) & 0xff) * f / 256;
        const std::uint32_t b = (rgb & 0xff) * f / 256;
        return (255 * f / 256) << 24 | r << 16 | g << 8 | b;
    }

    SimpleHaloGroup& group;
    std::int32_t slot = -1;
    Matrix4 transform;
    std::vector<BillboardQuad> quads;
    BillboardGroup* billboard_group = nullptr;
    float end = 0.0f;
};

SimpleHaloGroup::SimpleHaloGroup(EffectManager& manager, const BillboardKey& key) : manager_(manager), key_(key) {}

SimpleHaloGroup::~SimpleHaloGroup() = default;

EffectInstance* SimpleHaloGroup::create_instance(const EffectSpawnParameters& params, const EffectPoints&,
                                                 float start_time, Timer* timer, ViewPort*) {
    Instance* instance;
    if (!pool_.empty()) {
        instance = pool_.back();
        pool_.pop_back();
    } else {
        instance = made_.emplace_back(std::make_unique<Instance>(*this, timer)).get();
    }
    instance->transform = align_ || gravity_align_ ? normal_frame(params.normal) : Matrix4();
    instance->transform.m[3][0] = params.position.x;
    instance->transform.m[3][1] = params.position.y;
    instance->transform.m[3][2] = params.position.z;
    instance->end = duration_ - start_time;
    const float speed = instance->clock.speed;
    instance->restart_clock(timer, start_time);
    instance->clock.speed = speed;
    instance->quads.clear();
    instance->slot = running_.add(instance);
    instance->billboard_group = manager_.billboard_group(key_);
    return instance;
}

std::unique_ptr<EffectProducer> parse_simple_halo_group(const XMLNode& element, EffectManager& manager) {
    std::string image;
    if (!element.read_string(image, interned<"image">())) {
        // A data mistake: said, and the element shows nothing while the
        // rest of its effect plays.
        warn_data_place(
            "Effects", data_element_place(element),
            "has no image; it shows nothing" + absent_attribute_hint(element, interned<"image">()));
        element.mark_tree_read();
        return std::make_unique<EffectClasses::EmptyEffect>();
    }
    image = ascii_lower(std::move(image));
    const std::int32_t blend = billboard_blend(element);
    const std::int32_t alignment = billboard_alignment(element, interned<"type">(), false);
    idstring render_template;
    element.read_id(render_template, interned<"render_template">());
    auto group = std::make_unique<SimpleHaloGroup>(
        manager, manager.billboard_key(idstring(image), blend, alignment, render_template,
                                       data_value_place(element, interned<"image">()).text()));

    float time_scale = 1.0f;
    float world_scale = 1.0f;
    float velocity_scale = 1.0f;
    element.read_float(time_scale, interned<"time_scale">());
    element.read_float(world_scale, interned<"world_scale">());
    element.read_float(velocity_scale, interned<"velocity_scale">());
    element.read_vector3(group->gravity_, interned<"gravity">());
    const auto is_normal = [&element](idstring name) {
        const std::string* text = element.find_parameter(name, nullptr);
        return text != nullptr && *text == "normal";
    };
    group->gravity_align_ = is_normal(interned<"gravity_align">());
    group->align_ = is_normal(interned<"align">());
    group->uses_normals_ = alignment == 2 || alignment == 3;
    float default_size = 50.0f;
    element.read_float(default_size, interned<"default_size">());
    float default_width = default_size;
    float default_height = default_size;
    element.read_float(default_width, interned<"default_width">());
    element.read_float(default_height, interned<"default_height">());
    std::uint32_t default_color = 0xffffff;
    element.read_hex(default_color, interned<"default_color">());

    float max_end = 0.0f;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const XMLNode& node = **it;
        float life = 0.0f;
        if (node.name_id() != interned<"simple_halo">() || !node.read_float(life, interned<"time">())) continue;
        SimpleHalo halo;
        life *= time_scale;
        float start = 0.0f;
        node.read_float(start, interned<"start">());
        start *= time_scale;
        halo.start = start;
        max_end = std::max(max_end, start + life);
        node.read_vector3(halo.position, interned<"position">());
        halo.position = halo.position * world_scale;
        node.read_vector3(halo.velocity, interned<"velocity">());
        halo.velocity = halo.velocity * velocity_scale;
        halo.normal = {0.0f, 0.0f, 1.0f};
        node.read_vector3(halo.normal, interned<"normal">());
        halo.normal.normalize();
        float width = default_width;
        float height = default_height;
        float size = 0.0f;
        if (node.read_float(size, interned<"size">())) width = height = size;
        node.read_float(width, interned<"width">());
        node.read_float(height, interned<"height">());
        width *= world_scale;
        height *= world_scale;
        std::uint32_t color = default_color;
        node.get_color(color, interned<"color">());
        halo.color = color & 0x00ffffffu;

        std::vector<OpacityKey> opacity_keys;
        std::vector<SizeKey> size_keys;
        float previous = -0.1f;
        for (auto k = node.children_begin(XMLNode::element); k != node.children_end(); ++k) {
            const XMLNode& key = **k;
            if (key.name_id() != interned<"sh_keyframe">()) continue;
            float time = 0.0f;
            key.read_float(time, interned<"time">());
            if (!(time > previous)) continue;
            previous = time;
            float value = 0.0f;
            if (key.read_float(value, interned<"opacity">()) && opacity_keys.size() < 4)
                opacity_keys.push_back({time, value});
            SizeKey sized{time, width, height};
            bool has_size = false;
            if (key.read_float(value, interned<"size">())) {
                sized.width = sized.height = value * world_scale;
                has_size = true;
            } else if (key.has_parameter_id(interned<"width">()) && key.has_parameter_id(interned<"height">())) {
                key.read_float(sized.width, interned<"width">());
                key.read_float(sized.height, interned<"height">());
                sized.width *= world_scale;
                sized.height *= world_scale;
                has_size = true;
            }
            if (has_size && size_keys.size() < 4) size_keys.push_back(sized);
        }

        const auto at = [start, life](float fraction) { return start + life * fraction; };
        std::size_t segment = 0;
        const auto add_opacity = [&halo, &segment](float s, float k, float d) {
            if (segment == 4) return;
            halo.opacity.start[segment] = s;
            halo.opacity.inverse[segment] = k;
            halo.opacity.step[segment] = d;
            ++segment;
        };
        if (opacity_keys.size() < 2) {
            add_opacity(start - step_lead, step_inverse, opacity_keys.empty() ? 1.0f : opacity_keys[0].value);
        } else {
            float value = opacity_keys[0].value;
            if (value != 0.0f) add_opacity(start - step_lead, step_inverse, value);
            float time = at(opacity_keys[0].time);
            for (std::size_t j = 1; j < opacity_keys.size(); ++j) {
                const float dv = opacity_keys[j].value - value;
                if (!(dv > 0.000001f || dv < -0.00001f)) continue;
                const float next = at(opacity_keys[j].time);
                add_opacity(time, inverse_of(next - time), dv);
                time = next;
                value = opacity_keys[j].value;
            }
        }

        segment = 0;
        const auto add_size = [&halo, &segment](float s, float k, float dw, float dh) {
            if (segment == 4) return;
            halo.width.start[segment] = s;
            halo.width.inverse[segment] = k;
            halo.width.step[segment] = dw;
            halo.height_steps[segment] = dh;
            ++segment;
        };
        SizeKey last = size_keys.empty() ? SizeKey{0.0f, width, height} : size_keys[0];
        add_size(start - step_lead, step_inverse, last.width, last.height);
        for (std::size_t j = 1; j < size_keys.size(); ++j) {
            const SizeKey& key = size_keys[j];
            if (!(std::fabs(key.width - last.width) > 0.000001f || std::fabs(key.height - last.height) > 0.000001f))
                continue;
            const float from = at(last.time);
            const float to = at(key.time);
            add_size(from, inverse_of(to - from), key.width - last.width, key.height - last.height);
            last = key;
        }
        group->halos_.push_back(halo);
    }
    if (max_end == 0.0f) return nullptr;
    group->duration_ = max_end;
    return group;
}

}  // namespace EffectClasses

}  // namespace kvr
