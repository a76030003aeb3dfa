#include "animation/trigger_set.h"

#include <algorithm>
#include <cmath>

#include <cstdint>
#include <string>
#include <string_view>

#include "script/interned_name.h"
#include "utility/system/error.h"
#include "utility/text/number_reader.h"
#include "utility/text/slot_numbers.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;
using kvr::script::ScriptValue;

namespace animation {

namespace {

TriggerKey::Kind kind_of_moment(const std::string& at) {
    using Kind = TriggerKey::Kind;
    if (at == "enter") return Kind::enter;
    if (at == "exit") return Kind::exit;
    if (at == "loop") return Kind::loop;
    if (at == "enter_strongest") return Kind::enter_strongest;
    if (at == "exit_strongest") return Kind::exit_strongest;
    if (at == "full_blend") return Kind::full_blend;
    if (!at.empty() && ((at[0] >= '0' && at[0] <= '9') || at[0] == '.')) return Kind::timed;
    return Kind::enter;
}

// A window of one frame holds a handful of multiples; this many means an
// interval too small for its times, which would stall the frame.
constexpr int max_multiples = 4096;

// Each multiple n x interval in [from, to), starting one below the multiple
// nearest to from.
template <class Fire>
void for_each_multiple(float interval, float from, float to, Fire fire) {
    if (!(interval > 0.0f) || !(from < to)) return;
    const double start = static_cast<double>(from) / interval + 0.5;
    if (!(start < 2.0e9 && start > -2.0e9)) return;
    int fired = 0;
    for (std::int64_t n = static_cast<std::int32_t>(start) - 1; fired < max_multiples; ++n) {
        const float t = static_cast<float>(static_cast<double>(n) * interval);
        if (t >= to) return;
        if (t >= from) {
            fire();
            ++fired;
        }
    }
}

// A number when the text is wholly a finite one, else the whole text.
ScriptValue parameter_value(const std::string& text) {
    if (const kvr::NumberReading<float> number = kvr::read_float_number(text)) {
        return ScriptValue::from_number(number.value);
    }
    return ScriptValue::from_string(text);
}

void compile_vector(const kvr::XMLNode& element, idstring attribute, const kvr::Vector3& absent,
                    kvr::ExpressionProgram& program) {
    const std::string* text = element.find_parameter(attribute, nullptr);
    if (text == nullptr) {
        program.set_constant(absent);
        return;
    }
    trigger_expressions().compile(*text, element.source_file(), element.line(), program);
}

}  // namespace

namespace {

struct TriggerContext {
    kvr::Expression expression;
    TriggerVariables variables{};
};

TriggerContext& trigger_context() {
    // Process-wide: events are copied into queues and keep their programs.
    static TriggerContext* const context = [] {
        auto* made = new TriggerContext;
        kvr::Expression& e = made->expression;
        made->variables = {e.add_variable("x", {1.0f, 0.0f, 0.0f}),  e.add_variable("y", {0.0f, 1.0f, 0.0f}),
                           e.add_variable("z", {0.0f, 0.0f, 1.0f}),  e.add_variable("ux", {1.0f, 0.0f, 0.0f}),
                           e.add_variable("uy", {0.0f, 1.0f, 0.0f}), e.add_variable("uz", {0.0f, 0.0f, 1.0f}),
                           e.add_variable("p", {0.0f, 0.0f, 0.0f})};
        return made;
    }();
    return *context;
}

}  // namespace

kvr::Expression& trigger_expressions() { return trigger_context().expression; }

const TriggerVariables& trigger_variables() { return trigger_context().variables; }

TriggerEvent::TriggerEvent() {
    trigger_expressions();
    normal.set_constant({0.0f, 0.0f, 1.0f});
}

void TriggerEvent::load(const kvr::XMLNode& element, const ReadContext& context) {
    const ConstantTable& constants = *context.constants;
    element.read_id(name, interned<"name">());
    element.read_id(object, interned<"object">());
    constants.read_float_attribute(value, element, interned<"value">());
    if (element.read_id(callback, interned<"callback">())) {
        callback_place =
            std::make_shared<const kvr::DataPlace>(kvr::data_value_place(element, interned<"callback">()));
        element.read_id(class_name, interned<"class_name">());
        // The first missing number ends the list.
        for (int n = 1;; ++n) {
            const std::string* text = element.find_parameter(idstring("param" + std::to_string(n)), nullptr);
            if (text == nullptr) break;
            parameters.push_back(parameter_value(*text));
        }
    }
    element.read_id(effect, interned<"effect">());
    compile_vector(element, interned<"normal">(), {0.0f, 0.0f, 1.0f}, normal);
    compile_vector(element, interned<"velocity">(), {0.0f, 0.0f, 0.0f}, velocity);
    element.read_id(effect_surface, interned<"effect_surface">());
    constants.read_float_attribute(spawn_rate, element, interned<"spawnrate">());
    constants.read_float_attribute(sustain, element, interned<"sustain">());
    constants.read_float_attribute(release, element, interned<"release">());
    element.read_id(decal, interned<"decal">());
    element.read_id(physics_effect, interned<"physic_effect">());
    std::string side;
    element.read_string(side, interned<"rumble">());
    rumble_side = side == "left" ? 1 : side == "right" ? 2 : side == "both" ? 3 : 0;
    rumble = rumble_side != 0;
    constants.read_float_attribute(amplitude, element, interned<"amplitude">());
    constants.read_float_attribute(duration, element, interned<"duration">());
    element.read_id(sound, interned<"sound">());
    element.read_id(source, interned<"source">());
    element.read_id(parameter, interned<"parameter">());
    element.read_id(force_modifier, interned<"force_modifier">());
    element.read_id(forbid_modifier, interned<"forbid_modifier">());
    element.read_id(allow_modifier, interned<"allow_modifier">());
    element.read_id(global, interned<"set_global">());
    element.read_id(soft_global, interned<"set_global_soft">());
    constants.read_float_attribute(rate, element, interned<"rate">());
    element.read_bool(test, interned<"test">());
    element.read_id(statsblock, interned<"set_statsblock">());
    element.read_id(statsblock_key, interned<"statsblock_key">());
    element.read_string(statsblock_value, interned<"statsblock_value">());
    const std::string* slots = element.find_parameter(interned<"slot_mask">(), nullptr);
    try {
        slot_mask = kvr::parse_slot_numbers(slots != nullptr ? *slots : std::string(), ~std::uint64_t{0});
    } catch (const kvr::ErrorWithCStack& error) {
        // The slot reader knows the text only: the key's place is added.
        constexpr std::string_view prefix = "[SlotMask] ";
        std::string_view text = error.what();
        if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
        throw kvr::ErrorWithCStack(std::string(prefix) + element.location_text() + ": " + std::string(text));
    }
}

void TriggerKey::load(const kvr::XMLNode& element, const ReadContext& context) {
    element.read_string(name, interned<"name">());
    std::string text;
    if (element.has_parameter_id(interned<"interval">())) {
        kind = Kind::interval;
        // Not wholly a finite number above 0: said, and the key stays 0 (it
        // never fires).
        float given = 0.0f;
        if (kvr::read_finite_float(element, given, interned<"interval">(), "Animation")) {
            if (given > 0.0f) {
                interval = given;
            } else {
                kvr::warn_data_value("Animation", element, interned<"interval">(),
                                     "is no time above 0; the key never fires");
            }
        }
    } else {
        element.read_string(text, interned<"at">());
        kind = kind_of_moment(text);
        if (kind == Kind::enter && text != "enter" && element.has_parameter_id(interned<"at">())) {
            kvr::warn_data_value(
                "Animation", element, interned<"at">(),
                "is no moment nor a time from 0; the key fires at enter",
                {"enter", "exit", "loop", "enter_strongest", "exit_strongest", "full_blend"});
        }
        if (kind == Kind::timed) {
            context.constants->read_float_attribute(time, element, interned<"at">());
            time *= context.time_scale;
        }
    }
    idstring mix;
    strongest_only = element.read_id(mix, interned<"mix">()) && mix == interned<"strongest">();
    event.load(element, context);
}

void TriggerKey::fire(Trigger& sink, bool strongest) const {
    if (!strongest_only || strongest) sink.fire(event);
}

void TriggerKey::fire_in_window(float from, float to, Trigger& sink, bool strongest) const {
    if (strongest_only && !strongest) return;
    if (kind == Kind::timed) {
        if (from <= time && time < to) sink.fire(event);
    } else if (kind == Kind::interval) {
        for_each_multiple(interval, from, to, [&] { sink.fire(event); });
    }
}

const TriggerSet& TriggerSet::none() {
    static const TriggerSet* const empty = new TriggerSet;
    return *empty;
}

void TriggerSet::load(const kvr::XMLNode& element, const ReadContext& context) {
    time_factor_ = context.time_scale;
    relative_ = context.normalized_time;
    idstring base;
    if (element.read_id(base, interned<"timebase">())) {
        if (base == interned<"frames">()) {
            time_factor_ = frames_time_scale;
            relative_ = false;
        } else if (base == interned<"seconds">()) {
            time_factor_ = 1.0f;
            relative_ = false;
        } else if (base == interned<"relative">()) {
            time_factor_ = 1.0f;
            relative_ = true;
        } else {
            kvr::warn_data_value("Animation", element, interned<"timebase">(),
                                 "is none of frames, seconds, relative; the state machine's is kept",
                                 {"frames", "seconds", "relative"});
        }
    }
    const ReadContext keys_context{time_factor_, relative_, context.constants};
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != interned<"key">()) continue;
        TriggerKey key;
        key.load(*child, keys_context);
        keys_.push_back(std::move(key));
    }
    index_times();
}

void TriggerSet::index_times() {
    by_time_.clear();
    has_interval_ = false;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        const TriggerKey& key = keys_[i];
        if (key.kind == Kind::interval) has_interval_ = true;
        // A NaN time is in no window.
        if (key.kind == Kind::timed && !std::isnan(key.time))
            by_time_.emplace_back(key.time, static_cast<std::uint32_t>(i));
    }
    std::sort(by_time_.begin(), by_time_.end());
}

void TriggerSet::fire_window(float from, float to, float length, Trigger& sink, bool strongest) const {
    if (!relative_) {
        from *= length;
        to *= length;
    }
    if (has_interval_) {
        for (const TriggerKey& key : keys_) key.fire_in_window(from, to, sink, strongest);
        return;
    }
    // Timed keys only: the ones with from <= time < to, found by time and
    // fired in key order.
    const auto before = [](const std::pair<float, std::uint32_t>& entry, float t) { return entry.first < t; };
    const auto first = std::lower_bound(by_time_.begin(), by_time_.end(), from, before);
    const auto last = std::lower_bound(first, by_time_.end(), to, before);
    if (first == last) return;
    if (last - first == 1) {
        keys_[first->second].fire_in_window(from, to, sink, strongest);
        return;
    }
    std::vector<std::uint32_t> order;
    order.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it != last; ++it) order.push_back(it->second);
    std::sort(order.begin(), order.end());
    for (const std::uint32_t index : order) keys_[index].fire_in_window(from, to, sink, strongest);
}

void TriggerSet::fire_kind(Kind kind, Trigger& sink, bool strongest) const {
    for (const TriggerKey& key : keys_) {
        if (key.kind == kind) key.fire(sink, strongest);
    }
}

}  // namespace animation
