#include "animation/state_machine.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "animation/constant_table.h"
#include "animation/states.h"
#include "script/interned_name.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

namespace {

void range_callback(kvr::ExpressionStack& stack) {
    const float fade = stack.pop().x;
    const float high = stack.pop().x;
    const float low = stack.pop().x;
    const float x = stack.pop().x;
    stack.push(range_weight(x, low, high, fade));
}

std::string joined(const std::vector<idstring>& names) {
    std::string text;
    for (const idstring name : names) text += (text.empty() ? "\"" : ", \"") + name.text() + "\"";
    return text;
}

const std::vector<std::string_view> time_bases = {"frames", "seconds", "relative"};
const std::vector<std::string_view> state_types = {"once",    "loop",      "empty",    "emptyloop", "mix",
                                                   "mixloop", "timeblend", "snapshot", "sequence"};

}  // namespace

float range_weight(float x, float low, float high, float fade) {
    const float outside = x < low ? low - x : x - high;
    if (!(outside > 0.0f)) return 1.0f;
    if (!(fade > 0.0f)) return 0.0f;
    const float weight = 1.0f - outside / fade;
    return weight > 0.0f ? weight : 0.0f;
}

StateMachine::StateMachine() { register_builtins(); }

StateMachine::~StateMachine() = default;

void StateMachine::register_builtins() {
    expressions_.add_variable("speed", kvr::Vector3{1.0f, 1.0f, 1.0f});
    expressions_.add_function("range", &range_callback, 17, false);
}

void StateMachine::read(const kvr::XMLNode& element) {
    element.read_id(name_, interned<"name">());
    idstring base;
    time_scale_ = 1.0f;
    normalized_time_ = true;
    if (element.read_id(base, interned<"timebase">())) {
        if (base == interned<"frames">()) {
            time_scale_ = frames_time_scale;
            normalized_time_ = false;
        } else if (base == interned<"seconds">()) {
            normalized_time_ = false;
        } else if (base != interned<"relative">()) {
            kvr::warn_data_value("StateMachine", element, interned<"timebase">(),
                                 "is none of frames, seconds, relative; times are relative", time_bases);
        }
    }
    const ReadContext context{time_scale_, normalized_time_, &constants_};
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element) continue;
        const idstring kind = child->name_id();
        if (kind == interned<"segment">()) {
            // A "parent" takes the place of the name; the parent is always
            // the segment declared before.
            idstring segment;
            if (!child->read_id(segment, interned<"parent">())) child->read_id(segment, interned<"name">());
            segment_parents_.push_back(static_cast<int>(segments_.size()) - 1);
            segments_.push_back(segment);
        } else if (kind == interned<"default">()) {
            default_state_ = child->parameter_id(interned<"state">(), idstring());
        } else if (kind == interned<"state">()) {
            read_state(*child, context);
        } else if (kind == interned<"global">()) {
            read_global(*child);
        } else if (kind == interned<"constant">()) {
            idstring constant;
            float value = 0.0f;
            child->read_id(constant, interned<"name">());
            kvr::read_finite_float(*child, value, interned<"value">(), "Animation");
            constants_.set(constant, value);
        }
    }
    if (segments_.empty()) {
        segments_.push_back(interned<"default">());
        segment_parents_.push_back(-1);
    }
    check_state_names(element);
}

// The names of states that other elements give, known once every state is
// read: said where written, with the state meant.
void StateMachine::check_state_names(const kvr::XMLNode& element) const {
    std::vector<std::string> names;
    for (const auto& [name, state] : states_) names.push_back(name.text());
    const std::vector<std::string_view> known(names.begin(), names.end());
    const std::string machine = "\"" + name_.text() + "\"";
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element) continue;
        if (child->name_id() == interned<"default">()) {
            const idstring state = child->parameter_id(interned<"state">(), idstring());
            if (find_state(state) == nullptr) {
                kvr::warn_data_value("StateMachine", *child, interned<"state">(),
                                     "names no state of the machine " + machine + "; it starts in none",
                                     known);
            }
        } else if (child->name_id() == interned<"state">()) {
            for (const kvr::XMLNode* exit : child->children()) {
                if (exit->kind() != kvr::XMLNode::element || exit->name_id() != interned<"exit">()) continue;
                const idstring state = exit->parameter_id(interned<"name">(), idstring());
                if (find_state(state) == nullptr) {
                    kvr::warn_data_value(
                        "StateMachine", *exit, interned<"name">(),
                        "names no state of the machine " + machine + "; when drawn, no state follows", known);
                }
            }
        }
    }
}

void StateMachine::read_state(const kvr::XMLNode& element, const ReadContext& context) {
    State::Kind kind{};
    idstring type;
    element.read_id(type, interned<"type">());
    if (!State::kind_of_type(type, kind)) {
        // Said once here rather than each of its attributes as not read.
        if (element.has_parameter_id(interned<"type">())) {
            kvr::warn_data_value("StateMachine", element, interned<"type">(),
                                 "is no state type; the state is left out", state_types);
        } else {
            kvr::warn_data_place("StateMachine", kvr::data_element_place(element),
                                 "has no type; the state is left out" +
                                     kvr::absent_attribute_hint(element, interned<"type">()));
        }
        element.mark_tree_read();
        return;
    }
    std::unique_ptr<State> state = State::create(kind, *this);
    state->read(element, context);
    if (!state->unknown_segments.empty()) {
        std::fprintf(stderr,
                     "[StateMachine] %s: state \"%s\" of \"%s\" names undeclared segments %s; skipped\n",
                     element.location_text().c_str(), state->name.text().c_str(), name_.text().c_str(),
                     joined(state->unknown_segments).c_str());
        return;
    }
    const idstring state_name = state->name;
    if (states_.count(state_name) != 0) {
        kvr::warn_data_value(
            "StateMachine", element, interned<"name">(),
            "names a state that the machine \"" + name_.text() + "\" has already; this one replaces it");
    }
    states_[state_name] = state.get();
    owned_states_.push_back(std::move(state));
    state_numbers_[state_name] = next_number_;
    state_names_[next_number_] = state_name;
    ++next_number_;
}

void StateMachine::read_global(const kvr::XMLNode& element) {
    std::string global;
    float value = 0.0f;
    element.read_string(global, interned<"name">());
    kvr::read_finite_float(element, value, interned<"value">(), "Animation");
    int variable = expressions_.find_variable(global);
    if (variable < 0) variable = expressions_.add_variable(global, kvr::Vector3{value, value, value});
    global_defaults_.push_back({variable, value});
}

State* StateMachine::find_state(idstring name) const {
    const auto found = states_.find(name);
    return found == states_.end() ? nullptr : found->second;
}

int StateMachine::segment_index(idstring name) const {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        if (segments_[i] == name) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace animation
