// Any bytes as an animation definition file: a "state_machines" root reads
// each "state_machine" child, an "anim_def" root its animatable sets and
// blend sets, any other root is read as one state machine. Reading either
// fails with the expression layer's error or gives definitions whose
// expressions evaluate, whose states have their segments within the
// machine's, whose transition rules and redirects answer for every pair of
// states, and whose keys fire over a pass without end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/state_machine.h"
#include "animation/states.h"
#include "application/start_up.h"
#include "script/interned_name.h"
#include "xml/xml_node.h"
#include "xml/xml_parser.h"

namespace {

struct Counter final : animation::Trigger {
    void fire(const animation::TriggerEvent& /*event*/) override { ++fired; }
    long fired = 0;
};

void exercise(const animation::TriggerSet& keys) {
    Counter counter;
    keys.fire_window(0.0f, 1.0f, 2.0f, counter, true);
    keys.fire_window(-1e30f, 1e30f, 1e30f, counter, false);
    keys.fire_enter(counter, true);
    keys.fire_exit(counter, false);
}

void exercise(animation::StateMachine& machine) {
    kvr::Expression& expressions = machine.expressions();
    const int segments = static_cast<int>(machine.segments().size());
    if (segments < 1 || machine.segment_parents().size() != machine.segments().size()) std::abort();
    for (const auto& [name, state] : machine.states()) {
        if (state->segments.empty()) std::abort();
        for (const int segment : state->segments) {
            if (segment < 0 || segment >= segments) std::abort();
        }
        expressions.number(state->speed);
        exercise(state->keys);
        if (const auto* mix = dynamic_cast<const animation::MixState*>(state)) {
            for (const auto& weight : mix->weights) expressions.number(weight);
        } else if (const auto* blend = dynamic_cast<const animation::TimeBlendState*>(state)) {
            for (const auto& weight : blend->weights) expressions.number(weight);
            for (const auto& time : blend->times) expressions.number(time);
        }
        for (const auto& [other_name, other] : machine.states()) {
            state->transitions.rule_for(other);
            state->blend_toward(other);
            state->transitions.pick_redirect(other_name);
        }
        state->blend_toward(nullptr);
    }
}

}  // namespace

namespace fuzz::state_machine_xml {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    static const bool started = (kvr::start_up<kvr::StartUpLibrary::animation>(), true);
    (void)started;
    kvr::set_xml_rethrow(false);
    kvr::XMLParser document;
    if (!document.parse_memory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    const kvr::XMLNode& root = document.root;
    try {
        if (root.name_id() == kvr::script::interned<"anim_def">()) {
            std::vector<std::unique_ptr<animation::AnimatableSet>> sets;
            for (const kvr::XMLNode* child : root.children()) {
                if (child->kind() != kvr::XMLNode::element) continue;
                if (child->name_id() == kvr::script::interned<"animatable_set">()) {
                    sets.push_back(std::make_unique<animation::AnimatableSet>());
                    sets.back()->read(*child);
                } else if (child->name_id() == kvr::script::interned<"blend_set">() && !sets.empty()) {
                    auto blend = std::make_unique<animation::BlendSet>(*sets.back());
                    blend->read(*child);
                    if (blend->weights().size() != sets.back()->bones().size()) std::abort();
                    sets.back()->file_blend_set(std::move(blend));
                }
            }
            for (const auto& set : sets) {
                for (const auto& bone : set->bones()) {
                    for (const int index : set->alias_indices(bone.name)) {
                        if (index < 0 || index >= set->bone_count()) std::abort();
                    }
                }
            }
        } else if (root.name_id() == kvr::script::interned<"state_machines">()) {
            for (const kvr::XMLNode* child : root.children()) {
                if (child->kind() != kvr::XMLNode::element ||
                    child->name_id() != kvr::script::interned<"state_machine">())
                    continue;
                animation::StateMachine machine;
                machine.read(*child);
                exercise(machine);
            }
        } else {
            animation::StateMachine machine;
            machine.read(root);
            exercise(machine);
        }
    } catch (const std::exception&) {
        // The expression layer refused a formula.
    }
    return 0;
}

}  // namespace fuzz::state_machine_xml
