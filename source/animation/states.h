// The states of a state machine definition: what a segment of a unit's
// skeleton may play, read from the "state" elements of a "state_machine".
//
// A state belongs to the machine that read it. Its kind comes from its
// "type": single ("once", "loop"), empty ("empty", "emptyloop"), mix
// ("mix", "mixloop"), time blend ("timeblend"), snapshot ("snapshot") and
// sequence ("sequence"). Every state has a name, a group, the segments it
// occupies (indices, sorted; the first is its main segment), transition
// rules, trigger keys, weighted exits, a loop flag, a speed expression,
// parameters (expression variables with their defaults) and the modifiers
// it allows or holds back. Expressions are compiled in the machine's
// context while the file is read, so the variables they read must be
// declared above them.
//
// Definitions are read once and then shared, read-only, by every instance
// of the machine. Main thread only. Reading fails only as the expression
// layer does (kvr::ErrorWithCStack "[Expression] <file> (<line>): Unknown
// identifier ..."); unknown child elements are skipped without a message.
// An exit "weight" above 10000 counts as 10000.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "animation/constant_table.h"
#include "animation/transition_table.h"
#include "animation/trigger_set.h"
#include "utility/text/expression.h"
#include "utility/text/idstring.h"
#include "xml/data_mistakes.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

class StateMachine;
struct StateInstance;

struct StateParameter {
    int variable = -1;  // index in the machine's expression context
    float value = 0.0f;
};

class State {
public:
    enum class Kind { single, empty, mix, time_blend, snapshot, sequence };

    explicit State(StateMachine& owner) : machine(&owner) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    virtual ~State() = default;

    // The kind that a "type" value names; false for a value that names none.
    static bool kind_of_type(idstring type, Kind& kind);
    // A new state of the kind for the machine.
    static std::unique_ptr<State> create(Kind kind, StateMachine& machine);

    virtual Kind kind() const = 0;
    // Name, group, speed, segments, then every child element in order.
    virtual void read(const kvr::XMLNode& element, const ReadContext& context);
    // A child element: the transition elements, "exit", "keys", "param",
    // "modifier", "remove_modifier"; the kinds try their own first.
    virtual void read_child(const kvr::XMLNode& element, const ReadContext& context);

    int main_segment() const { return segments.empty() ? -1 : segments.front(); }
    // The fade-out toward next: its blend-in after this state when it has
    // the same main segment, else this state's rule blend_out toward it.
    float blend_toward(const State* next) const;

    // Playing (state_machine_instance.h): begin resets the segment's state
    // instance; start adds the tracks, fading in over blend_in; stop fades
    // the main segment's layer out toward next; update advances the clock
    // and raises the switch flags; wrap starts the next pass of a loop.
    virtual void begin(StateInstance& instance) const;
    virtual void start(StateInstance& instance, float blend_in) const;
    void stop(StateInstance& instance, const State* next) const;
    virtual void update(StateInstance& instance, float dt) const;
    virtual void wrap(StateInstance& instance) const;
    // Whether the state has played long enough to leave toward target.
    bool ready_for(const StateInstance& instance, const State* target) const;
    // Whether the rule's time toward target still lies ahead.
    bool must_wait(const StateInstance& instance, const State* target) const;
    void queue_exit(StateInstance& instance, const State* target) const;
    void set_speed(StateInstance& instance, float value) const;

    StateMachine* machine;
    TransitionTable transitions;
    idstring name;
    idstring group;
    std::vector<int> segments;
    // Segment names that the machine did not declare when the state was read.
    std::vector<idstring> unknown_segments;
    TriggerSet keys;
    std::vector<idstring> exits;
    bool loop = false;
    kvr::ExpressionProgram speed;
    std::vector<StateParameter> parameters;
    std::vector<idstring> modifiers;
    std::vector<idstring> removed_modifiers;
    // Where each of modifiers and removed_modifiers is written.
    std::vector<kvr::DataPlace> modifier_places;
    std::vector<kvr::DataPlace> removed_modifier_places;

protected:
    // The "type" attribute decides the loop flag: looping is the value that
    // sets it, once the one that clears it.
    void read_loop(const kvr::XMLNode& element, idstring looping, idstring once);
    // "length" as a number or constant, scaled when given.
    void read_length(float& length, const kvr::XMLNode& element, const ReadContext& context) const;
    // Compiles text into program in the machine's context; an empty text
    // gives the empty program.
    void compile(const std::string& text, const kvr::XMLNode& element, kvr::ExpressionProgram& program) const;
};

class SingleState final : public State {
public:
    using State::State;
    Kind kind() const override { return Kind::single; }
    void read(const kvr::XMLNode& element, const ReadContext& context) override;
    void read_child(const kvr::XMLNode& element, const ReadContext& context) override;

    idstring animation;
    void begin(StateInstance& instance) const override;
    void start(StateInstance& instance, float blend_in) const override;
    void update(StateInstance& instance, float dt) const override;
    void wrap(StateInstance& instance) const override;
};

class EmptyState final : public State {
public:
    using State::State;
    Kind kind() const override { return Kind::empty; }
    void read(const kvr::XMLNode& element, const ReadContext& context) override;

    float length = 1.0f;
    void begin(StateInstance& instance) const override;
};

class MixState final : public State {
public:
    using State::State;
    Kind kind() const override { return Kind::mix; }
    void read(const kvr::XMLNode& element, const ReadContext& context) override;
    void read_child(const kvr::XMLNode& element, const ReadContext& context) override;

    std::vector<idstring> animations;
    std::vector<kvr::ExpressionProgram> weights;
    int speed_variable = -1;
    void begin(StateInstance& instance) const override;
    void start(StateInstance& instance, float blend_in) const override;
    void update(StateInstance& instance, float dt) const override;
    void wrap(StateInstance& instance) const override;
};

class TimeBlendState final : public State {
public:
    using State::State;
    Kind kind() const override { return Kind::time_blend; }
    void read(const kvr::XMLNode& element, const ReadContext& context) override;
    void read_child(const kvr::XMLNode& element, const ReadContext& context) override;

    std::vector<idstring> animations;
    std::vector<kvr::ExpressionProgram> weights;
    std::vector<kvr::ExpressionProgram> times;
    float length = 31536000.0f;
    void begin(StateInstance& instance) const override;
    void start(StateInstance& instance, float blend_in) const override;
    void update(StateInstance& instance, float dt) const override;

private:
    void apply_expressions(StateInstance& instance) const;
};

class SnapshotState final : public State {
public:
    using State::State;
    Kind kind() const override { return Kind::snapshot; }
    void read(const kvr::XMLNode& element, const ReadContext& context) override;

    float length = 31536000.0f;
    void begin(StateInstance& instance) const override;
    void start(StateInstance& instance, float blend_in) const override;
};

class SequenceState final : public State {
public:
    struct Item {
        float at = 0.0f;
        idstring animation;
        float from = 0.0f;
        float to = 0.0f;
        float time = 0.0f;
    };

    using State::State;
    Kind kind() const override { return Kind::sequence; }
    void read_child(const kvr::XMLNode& element, const ReadContext& context) override;

    std::vector<Item> items;
    // The largest at + time of the items; 0 without items.
    float length = 0.0f;
    void begin(StateInstance& instance) const override;
    void update(StateInstance& instance, float dt) const override;
};

}  // namespace animation
