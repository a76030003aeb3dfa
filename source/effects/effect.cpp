#include "effects/effect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "effects/composite_effects.h"
#include "effects/effect_handlers.h"
#include "effects/effect_manager.h"
#include "effects/particles/particle_effect.h"
#include "effects/simple_halo_group.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/libraries/timer.h"
#include "script/registry.h"
#include "script/script_warning.h"
#include "utility/text/c_number.h"
#include "utility/text/near_name.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

Vector3 EffectPoint::position() const {
    if (object != nullptr) return object->world_position();
    if (unit != nullptr) {
        if (const auto& position_of = effect_handlers().unit_position) return position_of(*unit);
        return {};
    }
    return value;
}

Matrix4 normal_frame(const Vector3& n) {
    Vector3 x, y;
    if (std::fabs(n.z) > 0.70710677f) {
        y = Vector3{0.0f, n.z, -n.y}.normalized();
        x = Vector3::cross(y, n).normalized();
    } else {
        x = Vector3{n.y, -n.x, 0.0f}.normalized();
        y = Vector3::cross(x, n).normalized();
    }
    Matrix4 m;
    const Vector3 rows[3] = {x, y, n};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
        m.m[r][3] = 0.0f;
    }
    return m;
}

Vector3 rotate_by(const Vector3& d, const Matrix4& m) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

std::int32_t effect_rand() { return std::rand() % 32768; }

float random_unit() { return static_cast<float>(effect_rand()) * (1.0f / 32767.0f); }

float random_spread(float min, float max, float r) {
    const double value = double{min} + double{r} * (double{max} - double{min});
    return static_cast<float>(std::clamp(value, -double{FLT_MAX}, double{FLT_MAX}));
}

std::uint32_t truncated_low_byte(float value) {
    // From 2^31 on a float is a whole multiple of 256: its low byte is 0.
    if (!(std::fabs(value) < 2147483648.0f)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) & 0xffu;
}

std::int32_t param_point_index(const std::string& text) {
    const std::int32_t number = text.size() > 5 ? c_atoi(std::string_view(text).substr(5)) : 0;
    return number >= 1 ? number - 1 : -1;
}

EffectHandlers& effect_handlers() {
    static EffectHandlers& handlers = Registry::instance().handlers<EffectHandlers>();
    return handlers;
}

bool effect_physics_hardware_active() {
    const auto& active = effect_handlers().physics_hardware_active;
    return active && active();
}

bool effect_physics_enabled() {
    const auto& enabled = effect_handlers().physics_enabled;
    return enabled && enabled();
}

namespace EffectClasses {

EffectInstance::EffectInstance(const Timer* timer) {
    clock.timer = timer;
    if (timer != nullptr) timer_seen_ = timer->time();
}

void EffectInstance::follow_timer() {
    if (clock.timer == nullptr) return;
    const float now = clock.timer->time();
    if (now < timer_seen_) {
        // The time it had at the last look, which the clock then keeps.
        if (!clock.paused) clock.time_offset += (timer_seen_ - clock.start_time) * clock.speed;
        clock.start_time = now;
    }
    timer_seen_ = now;
}

void EffectInstance::pause() {
    follow_timer();
    clock.rebase();
    clock.paused = true;
    clock.end_enabled = false;
}

bool EffectInstance::resume() {
    follow_timer();
    clock.rebase();
    clock.paused = false;
    clock.end_enabled = false;
    return false;
}

void EffectInstance::reset() {
    follow_timer();
    clock.rebase();
    clock.time_offset = 0.0f;
    clock.end_enabled = false;
}

void EffectInstance::restart_clock(const Timer* timer, float t) {
    clock.timer = timer;
    clock.paused = false;
    clock.end_enabled = false;
    clock.time_offset = t;
    clock.start_time = timer->time();
    timer_seen_ = clock.start_time;
}

namespace {

std::map<idstring, EffectParser>& kinds() {
    static std::map<idstring, EffectParser> table = [] {
        std::map<idstring, EffectParser> built_in;
        built_in[interned<"particle_effect">()] = &ParticleEffect::parse;
        built_in[interned<"effect_group">()] = &parse_effect_element;
        built_in[interned<"effect_randomizer">()] = &parse_effect_randomizer;
        built_in[interned<"effect_selector">()] = &parse_effect_selector;
        built_in[interned<"empty_effect">()] = [](const XMLNode&, EffectManager&) -> std::unique_ptr<EffectProducer> {
            return std::make_unique<EmptyEffect>();
        };
        built_in[interned<"simple_halo_group">()] = &parse_simple_halo_group;
        return built_in;
    }();
    return table;
}

}  // namespace

bool is_effect_kind(const XMLNode& element) {
    return element.name_id() == interned<"fluid">() || kinds().contains(element.name_id());
}

// An element that names no kind of effect, said with what comes of it.
void warn_no_effect_kind(const XMLNode& element, std::string_view outcome) {
    // Compared in brackets, and so suggested.
    std::vector<std::string> names{"<fluid>"};
    for (const auto& entry : kinds()) names.push_back("<" + entry.first.text() + ">");
    const std::vector<std::string_view> known(names.begin(), names.end());
    const std::string said = "<" + element.name() + ">";
    script::warn("Effects",
                 said + " is no kind of effect; " + std::string(outcome) + did_you_mean(said, known),
                 element.location_text());
    element.mark_tree_read();
}

void add_effect_kind(idstring element_name, EffectParser parser) { kinds()[element_name] = std::move(parser); }

std::unique_ptr<EffectProducer> create_effect(const XMLNode& element, EffectManager& manager) {
    if (element.kind() != XMLNode::element) return nullptr;
    const idstring name = element.name_id();
    const auto& table = kinds();
    if (name == interned<"fluid">() && !effect_physics_hardware_active()) {
        // Without the hardware a fluid is left out on purpose.
        element.mark_tree_read();
        return std::make_unique<EmptyEffect>();
    }
    const auto found = table.find(name);
    if (found == table.end()) return nullptr;
    // Its kind takes it, whatever of it that reads ("empty_effect" reads nothing).
    element.mark_read();
    return found->second(element, manager);
}

std::unique_ptr<EffectProducer> parse_effect_element(const XMLNode& element, EffectManager& manager) {
    float weight = 0.0f;
    float delay = 0.0f;
    std::int32_t max_instances = -1;
    // Not finite: reported and left at the default (a NaN weight made the
    // billboard order undefined, an infinite delay a group without end).
    read_finite_float(element, weight, interned<"visualizer_order_weight">(), "Effects");
    read_finite_float(element, delay, interned<"delay">(), "Effects");
    element.read_int(max_instances, interned<"max_nr_instances">());

    manager.push_order_weight(weight);
    struct Pop {
        EffectManager& manager;
        ~Pop() { manager.pop_order_weight(); }
    } pop{manager};

    std::unique_ptr<EffectProducer> result;
    EffectCombiner* group = nullptr;
    for (auto it = element.children_begin(XMLNode::element); it != element.children_end(); ++it) {
        const bool known = is_effect_kind(**it);
        std::unique_ptr<EffectProducer> child = create_effect(**it, manager);
        if (!result) {
            // Leading children that make nothing are skipped.
            if (!known) warn_no_effect_kind(**it, "it is left out");
            result = std::move(child);
            continue;
        }
        if (!child) {
            // Past the first effect every child must make one: the whole
            // element makes nothing, and the rest of it is not looked at.
            if (!known) warn_no_effect_kind(**it, "the <" + element.name() + "> that holds it is dropped");
            element.mark_tree_read();
            return nullptr;
        }
        if (group == nullptr) {
            auto made = std::make_unique<EffectCombiner>(delay);
            made->add_child(std::move(result));
            group = made.get();
            result = std::move(made);
        }
        group->add_child(std::move(child));
    }
    if (result) result->max_nr_instances = max_instances;
    return result;
}

}  // namespace EffectClasses

}  // namespace kvr
