#include "game/cameras/camera_shake.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "script/interned_name.h"
#include "script/libraries/timer_manager.h"
#include "script/script_warning.h"
#include "utility/system/error.h"
#include "utility/text/near_name.h"
#include "xml/data_mistakes.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"
#include "xml/xml_read_check.h"

namespace {

using kvr::script::idstring;
using kvr::script::interned;

constexpr const char* formula_names[CameraShakeDefinition::formula_count] = {"cx",   "cy",   "cz",
                                                                              "spin", "tilt", "roll"};

// A number of the element; one that is not wholly a finite number would
// leave a layer in attack or decay for ever, or carry NaN into the camera:
// it is said with the file and line and the field keeps its default.
bool read_number(const kvr::XMLNode& element, float& out, idstring name, kvr::NumberRange<float> range = {}) {
    return element.read_float(out, name, range);
}

// Times of the attack and the decay (seconds) run forwards only.
constexpr kvr::NumberRange<float> time_range{0.0f, std::numeric_limits<float>::max()};

}  // namespace

CameraShakeDefinition::CameraShakeDefinition(CameraShakeLibrary& library, const kvr::XMLNode& element)
    : library_(library), t_variable_(library.context().find_variable("t")) {
    element.read_string(name, interned<"name">());
    read_number(element, frequency, interned<"frequency">());
    read_number(element, move_amplitude, interned<"move_amplitude">());
    read_number(element, rotation_amplitude, interned<"rotation_amplitude">());
    read_number(element, attack, interned<"attack">(), time_range);
    read_number(element, decay, interned<"decay">(), time_range);
    // A negative sustain is the default's meaning: held until stopped.
    read_number(element, sustain, interned<"sustain">());
    float amplitude = 0.0f;
    if (read_number(element, amplitude, interned<"amplitude">()))
        move_amplitude = rotation_amplitude = amplitude;
    const std::string source = element.source();
    for (int i = 0; i < formula_count; ++i) {
        const std::string* text = element.find_parameter(idstring(formula_names[i]), nullptr);
        if (text == nullptr) continue;
        formulas_[i].emplace();
        try {
            library.context().compile(*text, source, element.line(), *formulas_[i]);
        } catch (const kvr::ErrorWithCStack& error) {
            // One formula that does not compile keeps the rest of the shake.
            formulas_[i].reset();
            kvr::warn_data_value(
                "Camera", element, idstring(formula_names[i]),
                std::string("is no formula: ") + error.what() + "; the shake does not move there");
        }
    }
}

ShakeOffset CameraShakeDefinition::sample(float x) const {
    const float u = x * frequency;
    kvr::Expression& context = library_.context();
    context.variable(t_variable_) = kvr::Vector3(u, u, u);
    float values[formula_count] = {};
    for (int i = 0; i < formula_count; ++i) {
        if (formulas_[i]) values[i] = context.number(*formulas_[i]);
    }
    return {values[0] * move_amplitude,     values[1] * move_amplitude,     values[2] * move_amplitude,
            values[3] * rotation_amplitude, values[4] * rotation_amplitude, values[5] * rotation_amplitude};
}

CameraShakeLibrary& CameraShakeLibrary::instance() {
    static CameraShakeLibrary library;
    return library;
}

CameraShakeLibrary::CameraShakeLibrary() : t_variable_(context_.add_variable("t", kvr::Vector3{})) {}

void CameraShakeLibrary::load_file(const std::string& path) {
    kvr::XMLParser document;
    document.load_file(path);
    const kvr::XMLReadCheck check("Camera");
    load(document.root);
    check.report(document.root);
}

void CameraShakeLibrary::load(const kvr::XMLNode& root) {
    // Made whole before it replaces the definitions.
    std::vector<std::shared_ptr<const CameraShakeDefinition>> made;
    const idstring shake = interned<"shake">();
    for (const kvr::XMLNode* child : root.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != shake) continue;
        made.push_back(std::make_shared<const CameraShakeDefinition>(*this, *child));
        // Shakes are found first to last: a later twin is never played.
        const std::string& name = made.back()->name;
        const auto first = std::find_if(made.begin(), made.end() - 1,
                                        [&name](const auto& earlier) { return earlier->name == name; });
        if (!name.empty() && first != made.end() - 1)
            kvr::warn_data_place("Camera", kvr::data_element_place(*child),
                                 "is named twice; the first is kept");
    }
    definitions_ = std::move(made);
}

std::shared_ptr<const CameraShakeDefinition> CameraShakeLibrary::find(std::string_view name) const {
    for (const auto& definition : definitions_) {
        if (definition->name == name) return definition;
    }
    return nullptr;
}

std::vector<std::string_view> CameraShakeLibrary::names() const {
    std::vector<std::string_view> names;
    for (const auto& definition : definitions_) names.push_back(definition->name);
    return names;
}

std::int32_t CameraShakeMixer::parameter_index(std::string_view name) {
    static constexpr std::string_view names[] = {"sustain", "attack", "decay", "amplitude", "frequency", "offset"};
    for (std::int32_t i = 0; i < 6; ++i) {
        if (names[i] == name) return i;
    }
    return -1;
}

float CameraShakeMixer::now() { return kvr::TimerManager::instance().game.time(); }

CameraShakeMixer::Layer* CameraShakeMixer::layer(std::int32_t id) {
    for (Layer& l : layers_) {
        if (l.id == id) return &l;
    }
    return nullptr;
}

const CameraShakeMixer::Layer* CameraShakeMixer::layer(std::int32_t id) const {
    for (const Layer& l : layers_) {
        if (l.id == id) return &l;
    }
    return nullptr;
}

std::int32_t CameraShakeMixer::play(const std::string& name, float amplitude, float frequency, float offset) {
    const CameraShakeLibrary& library = CameraShakeLibrary::instance();
    std::shared_ptr<const CameraShakeDefinition> definition = library.find(name);
    if (definition == nullptr) {
        kvr::script::warn("CameraShake", "No camera shake \"" + name + "\" to play; nothing shakes" +
                                             kvr::did_you_mean(name, library.names()));
        return -1;
    }
    const float time = now();
    Layer l;
    l.id = ++last_id_;
    l.state = attack_state;
    l.sustain = definition->sustain;
    l.attack = definition->attack;
    l.decay = definition->decay;
    l.amplitude = amplitude;
    l.frequency = frequency;
    l.offset = offset;
    l.start_time = l.phase_start = time;
    l.definition = std::move(definition);
    layers_.push_back(std::move(l));
    return last_id_;
}

void CameraShakeMixer::stop(std::int32_t id) {
    if (Layer* l = layer(id)) {
        l->state = decay_state;
        l->phase_start = now();
    }
}

void CameraShakeMixer::stop_immediately(std::int32_t id) {
    if (Layer* l = layer(id)) l->state = done_state;
}

void CameraShakeMixer::stop_all() {
    std::vector<Layer>().swap(layers_);
    std::vector<Ramp>().swap(ramps_);
}

void CameraShakeMixer::store(std::int32_t id, std::int32_t parameter, float value) {
    Layer* const l = layer(id);
    if (l == nullptr) return;
    float* const fields[] = {&l->sustain, &l->attack, &l->decay, &l->amplitude, &l->frequency, &l->offset};
    *fields[parameter] = value;
}

void CameraShakeMixer::remove_ramp(std::int32_t id, std::int32_t parameter) {
    std::erase_if(ramps_, [&](const Ramp& r) { return r.layer == id && r.parameter == parameter; });
}

void CameraShakeMixer::set_parameter(std::int32_t id, const std::string& name, float value) {
    const std::int32_t parameter = parameter_index(name);
    if (parameter < 0) return;
    remove_ramp(id, parameter);
    store(id, parameter, value);
}

void CameraShakeMixer::set_parameter_soft(std::int32_t id, const std::string& name, float value, float weight) {
    const std::int32_t parameter = parameter_index(name);
    if (parameter < 0) return;
    remove_ramp(id, parameter);
    const float current = get_parameter(id, name);
    store(id, parameter, current * (1.0f - weight) + value * weight);
}

void CameraShakeMixer::set_parameter_ramp(std::int32_t id, const std::string& name, float from, float to,
                                          float duration) {
    const std::int32_t parameter = parameter_index(name);
    if (parameter < 0) return;
    const float start = now();
    for (Ramp& r : ramps_) {
        if (r.layer == id && r.parameter == parameter) {
            r.from = from;
            r.to = to;
            r.duration = duration;
            r.start = start;
            return;
        }
    }
    ramps_.push_back({id, parameter, from, to, start, duration});
}

float CameraShakeMixer::get_parameter(std::int32_t id, const std::string& name) const {
    const std::int32_t parameter = parameter_index(name);
    const Layer* const l = layer(id);
    if (parameter < 0 || l == nullptr) return 0.0f;
    const float fields[] = {l->sustain, l->attack, l->decay, l->amplitude, l->frequency, l->offset};
    return fields[parameter];
}

ShakeOffset CameraShakeMixer::compute_offset() {
    const float time = now();

    // Ramps: the end value once their time is over (a ramp without
    // duration at once), else the blend.
    for (std::size_t i = 0; i < ramps_.size();) {
        const Ramp r = ramps_[i];
        if (r.duration <= 0.0f || r.start + r.duration < time) {
            store(r.layer, r.parameter, r.to);
            ramps_.erase(ramps_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const float s = (time - r.start) / r.duration;
        store(r.layer, r.parameter, (1.0f - s) * r.from + s * r.to);
        ++i;
    }

    // Envelopes: a layer may pass through several states in one update.
    for (Layer& l : layers_) {
        if (l.state == attack_state && (l.attack == 0.0f || time - l.phase_start >= l.attack)) {
            l.state = sustain_state;
            l.phase_start = time;
        }
        if (l.state == sustain_state && l.sustain >= 0.0f &&
            (l.sustain == 0.0f || time - l.phase_start >= l.sustain)) {
            l.state = decay_state;
            l.phase_start = time;
        }
        if (l.state == decay_state && (l.decay == 0.0f || time - l.phase_start >= l.decay)) l.state = done_state;
    }

    for (std::size_t i = 0; i < layers_.size();) {
        if (layers_[i].state != done_state) {
            ++i;
            continue;
        }
        const std::int32_t id = layers_[i].id;
        std::erase_if(ramps_, [id](const Ramp& r) { return r.layer == id; });
        layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    ShakeOffset sum;
    for (const Layer& l : layers_) {
        const float x = (time - l.start_time + l.offset) * l.frequency;
        const float elapsed = time - l.phase_start;
        float envelope = 1.0f;
        if (l.state == attack_state) envelope = elapsed / l.attack;
        if (l.state == decay_state) envelope = 1.0f - elapsed / l.decay;
        const float scale = envelope * l.amplitude;
        const ShakeOffset s = l.definition->sample(x);
        sum.move_x += scale * s.move_x;
        sum.move_y += scale * s.move_y;
        sum.move_z += scale * s.move_z;
        sum.spin += scale * s.spin;
        sum.tilt += scale * s.tilt;
        sum.roll += scale * s.roll;
    }
    // A formula (a division by zero, a value past float) or a script's
    // parameter may still give a component that is not finite: it stays 0
    // rather than carry NaN into the camera.
    for (float* component : {&sum.move_x, &sum.move_y, &sum.move_z, &sum.spin, &sum.tilt, &sum.roll}) {
        if (!std::isfinite(*component)) *component = 0.0f;
    }
    return sum;
}
