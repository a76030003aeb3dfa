#include "animation/states.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "animation/constant_table.h"
#include "animation/state_machine.h"
#include "script/interned_name.h"
#include "utility/files/path.h"
#include "utility/text/number_text.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

namespace {

std::string text_of(const kvr::XMLNode& element, idstring attribute, const char* fallback = "") {
    std::string text = fallback;
    element.read_string(text, attribute);
    return text;
}

// An exit's weight repeats its name in the list that exits are drawn from;
// a larger weight is taken as this many, so that a stray number cannot
// exhaust memory.
constexpr std::int32_t max_exit_weight = 10000;

}  // namespace

bool State::kind_of_type(idstring type, Kind& kind) {
    struct Entry {
        const idstring& type;
        Kind kind;
    };
    const Entry entries[] = {
        {interned<"once">(), Kind::single},
        {interned<"loop">(), Kind::single},
        {interned<"empty">(), Kind::empty},
        {interned<"emptyloop">(), Kind::empty},
        {interned<"mix">(), Kind::mix},
        {interned<"mixloop">(), Kind::mix},
        {interned<"timeblend">(), Kind::time_blend},
        {interned<"snapshot">(), Kind::snapshot},
        {interned<"sequence">(), Kind::sequence},
    };
    for (const Entry& entry : entries) {
        if (entry.type == type) {
            kind = entry.kind;
            return true;
        }
    }
    return false;
}

std::unique_ptr<State> State::create(Kind kind, StateMachine& machine) {
    switch (kind) {
        case Kind::single:
            return std::make_unique<SingleState>(machine);
        case Kind::empty:
            return std::make_unique<EmptyState>(machine);
        case Kind::mix:
            return std::make_unique<MixState>(machine);
        case Kind::time_blend:
            return std::make_unique<TimeBlendState>(machine);
        case Kind::snapshot:
            return std::make_unique<SnapshotState>(machine);
        case Kind::sequence:
            break;
    }
    return std::make_unique<SequenceState>(machine);
}

void State::compile(const std::string& text, const kvr::XMLNode& element,
                    kvr::ExpressionProgram& program) const {
    if (text.empty()) return;
    machine->expressions().compile(text, element.source_file(), element.line(), program);
}

void State::read(const kvr::XMLNode& element, const ReadContext& context) {
    element.read_id(name, interned<"name">());
    element.read_id(group, interned<"group">());
    compile(text_of(element, interned<"speed">(), "1"), element, speed);

    std::string list = text_of(element, interned<"segment">());
    if (list.empty()) list = text_of(element, interned<"segments">());
    std::vector<std::string> pieces;
    kvr::split_string(pieces, list, " ", false);
    for (const std::string& piece : pieces) {
        const int index = machine->segment_index(idstring(piece));
        if (index < 0) {
            unknown_segments.emplace_back(piece);
        } else {
            segments.push_back(index);
        }
    }
    if (pieces.empty()) segments.push_back(0);
    std::sort(segments.begin(), segments.end());

    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() == kvr::XMLNode::element) read_child(*child, context);
    }
}

void State::read_child(const kvr::XMLNode& element, const ReadContext& context) {
    if (transitions.read_element(element, context)) return;
    const idstring kind = element.name_id();
    if (kind == interned<"exit">()) {
        idstring exit;
        std::int32_t weight = 1;
        element.read_id(exit, interned<"name">());
        element.read_int(weight, interned<"weight">());
        for (std::int32_t i = 0; i < std::min(weight, max_exit_weight); ++i) exits.push_back(exit);
    } else if (kind == interned<"keys">()) {
        keys.load(element, context);
    } else if (kind == interned<"param">()) {
        const std::string parameter = text_of(element, interned<"name">());
        float value = 0.0f;
        context.constants->read_float_attribute(value, element, interned<"value">());
        kvr::Expression& expressions = machine->expressions();
        int variable = expressions.find_variable(parameter);
        if (variable < 0) variable = expressions.add_variable(parameter, kvr::Vector3{value, value, value});
        parameters.push_back({variable, value});
    } else if (kind == interned<"modifier">()) {
        modifiers.push_back(element.parameter_id(interned<"name">(), idstring()));
        modifier_places.push_back(kvr::data_value_place(element, interned<"name">()));
    } else if (kind == interned<"remove_modifier">()) {
        removed_modifiers.push_back(element.parameter_id(interned<"name">(), idstring()));
        removed_modifier_places.push_back(kvr::data_value_place(element, interned<"name">()));
    }
}

float State::blend_toward(const State* next) const {
    if (next != nullptr && next->main_segment() == main_segment()) return next->transitions.blend_from(this);
    return transitions.rule_for(next).blend_out;
}

void State::read_loop(const kvr::XMLNode& element, idstring looping, idstring once) {
    idstring type = once;
    element.read_id(type, interned<"type">());
    if (type == looping) {
        loop = true;
    } else if (type == once) {
        loop = false;
    }
}

void State::read_length(float& length, const kvr::XMLNode& element, const ReadContext& context) const {
    float given = 0.0f;
    if (!context.constants->read_float_attribute(given, element, interned<"length">())) return;
    // A state of less than no time would end before it began (one of none,
    // a one-frame pose, ends at its first step).
    if (given >= 0.0f) {
        length = given * context.time_scale;
    } else {
        kvr::warn_data_value("Animation", element, interned<"length">(),
                             "is below 0; it stays " + kvr::format_general(length, 9));
    }
}

void SingleState::read(const kvr::XMLNode& element, const ReadContext& context) {
    State::read(element, context);
    read_loop(element, interned<"loop">(), interned<"once">());
}

void SingleState::read_child(const kvr::XMLNode& element, const ReadContext& context) {
    if (element.name_id() == interned<"anim">()) {
        animation = idstring(text_of(element, interned<"name">()));
        return;
    }
    State::read_child(element, context);
}

void EmptyState::read(const kvr::XMLNode& element, const ReadContext& context) {
    State::read(element, context);
    read_loop(element, interned<"emptyloop">(), interned<"empty">());
    read_length(length, element, context);
}

void MixState::read(const kvr::XMLNode& element, const ReadContext& context) {
    State::read(element, context);
    read_loop(element, interned<"mixloop">(), interned<"mix">());
    speed_variable = machine->expressions().find_variable("speed");
}

void MixState::read_child(const kvr::XMLNode& element, const ReadContext& context) {
    if (element.name_id() == interned<"anim">()) {
        animations.emplace_back(text_of(element, interned<"name">()));
        compile(text_of(element, interned<"weight">()), element, weights.emplace_back());
        return;
    }
    State::read_child(element, context);
}

void TimeBlendState::read(const kvr::XMLNode& element, const ReadContext& context) {
    State::read(element, context);
    read_length(length, element, context);
}

void TimeBlendState::read_child(const kvr::XMLNode& element, const ReadContext& context) {
    if (element.name_id() == interned<"anim">()) {
        animations.emplace_back(text_of(element, interned<"name">()));
        compile(text_of(element, interned<"weight">()), element, weights.emplace_back());
        compile(text_of(element, interned<"time">()), element, times.emplace_back());
        return;
    }
    State::read_child(element, context);
}

void SnapshotState::read(const kvr::XMLNode& element, const ReadContext& context) {
    State::read(element, context);
    read_length(length, element, context);
}

void SequenceState::read_child(const kvr::XMLNode& element, const ReadContext& context) {
    if (element.name_id() != interned<"sequence">()) {
        State::read_child(element, context);
        return;
    }
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element) continue;
        Item item;
        if (kvr::read_finite_float(*child, item.at, interned<"at">(), "Animation"))
            item.at *= context.time_scale;
        child->read_id(item.animation, interned<"anim">());
        kvr::read_finite_float(*child, item.from, interned<"from">(), "Animation");
        kvr::read_finite_float(*child, item.to, interned<"to">(), "Animation");
        if (kvr::read_finite_float(*child, item.time, interned<"time">(), "Animation"))
            item.time *= context.time_scale;
        length = items.empty() ? item.at + item.time : std::max(length, item.at + item.time);
        items.push_back(item);
    }
}

}  // namespace animation
