// A state machine definition: how a unit's skeleton is animated, read from
// a "state_machine" element and shared by every unit that uses it.
//
// It holds the states by name (owned; a later state of a name takes the
// name over, the earlier stays owned), the default state, the segments
// (each segment's parent is the one declared before it), the expression
// context that its expressions read (the variable "speed", the function
// "range", the globals and the states' parameters), the globals' defaults,
// the constants, and the time base: "frames" (times times 1/30),
// "seconds", or none of them, when state times are fractions of a state's
// length.
//
// A state that names a segment the machine has not declared above it
// cannot be played (its segment would be no index); it is refused as it
// is read, with a message on stderr that gives its file and line, and the
// rest of the machine is read. A machine without "segment" elements has the
// one segment "default".
//
// Read once; afterwards shared read-only, except that instances write the
// values of globals and parameters into the context before they evaluate
// its expressions. Main thread only. read fails only as the expression
// layer does (kvr::ErrorWithCStack "[Expression] <file> (<line>): Unknown
// identifier ..."), leaving the machine partly read.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "animation/constant_table.h"
#include "utility/text/expression.h"
#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

class State;

struct GlobalDefault {
    int variable = -1;
    float value = 0.0f;
};

class StateMachine {
public:
    // An empty machine whose context has "speed" (1, 1, 1) and "range".
    StateMachine();
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;
    ~StateMachine();

    // Fills an empty machine from a "state_machine" element.
    void read(const kvr::XMLNode& element);

    // Null for an unknown name.
    State* find_state(idstring name) const;
    // -1 for an unknown name.
    int segment_index(idstring name) const;

    idstring name() const { return name_; }
    idstring default_state() const { return default_state_; }
    const std::map<idstring, State*>& states() const { return states_; }
    const std::vector<idstring>& segments() const { return segments_; }
    const std::vector<int>& segment_parents() const { return segment_parents_; }
    kvr::Expression& expressions() { return expressions_; }
    const std::vector<GlobalDefault>& global_defaults() const { return global_defaults_; }
    const ConstantTable& constants() const { return constants_; }
    float time_scale() const { return time_scale_; }
    bool normalized_time() const { return normalized_time_; }
    // Every state read, in reading order by number.
    const std::map<idstring, int>& state_numbers() const { return state_numbers_; }
    const std::map<int, idstring>& state_names() const { return state_names_; }

private:
    void register_builtins();
    void read_state(const kvr::XMLNode& element, const ReadContext& context);
    void check_state_names(const kvr::XMLNode& element) const;
    void read_global(const kvr::XMLNode& element);

    std::map<idstring, State*> states_;
    std::vector<std::unique_ptr<State>> owned_states_;
    idstring name_;
    idstring default_state_;
    std::vector<idstring> segments_;
    std::vector<int> segment_parents_;
    kvr::Expression expressions_;
    std::vector<GlobalDefault> global_defaults_;
    ConstantTable constants_;
    float time_scale_ = 1.0f;
    bool normalized_time_ = true;
    std::map<idstring, int> state_numbers_;
    std::map<int, idstring> state_names_;
    int next_number_ = 0;
};

// The built-in "range" (x, low, high, fade): 1 inside [low, high), falling
// off linearly over fade outside it, never below 0.
float range_weight(float x, float low, float high, float fade);

}  // namespace animation
