// A unit's running copy of a state machine: which state plays in each
// segment of the body, each segment's clock and flags, the unit's globals
// and modifier switches.
//
// The instance drives the animator's mixer (layer i belongs to segment i),
// finds animations and modifiers by name through its binding, and hands
// the keys of its states and of the mixer's animations to its UnitTrigger
// (unit_trigger.h), which queues their events while the owner exists; the
// owner's frame update carries them out with flush_events. Requests made
// while the instance enters or updates are deferred to the end of that
// call; only the last one is performed.
//
// Names that are no state, global, parameter, segment or modifier give
// null, the empty name or 0, or change nothing. A request whose redirects
// lead on more than 32 times (states that redirect to each other) is
// refused with a warning. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "animation/state_machine.h"
#include "animation/states.h"
#include "animation/unit_trigger.h"
#include "script/class.h"
#include "script/script_value.h"
#include "utility/text/idstring.h"

namespace animation {

class AnimationBase;
class AnimationMixer;
class Modifier;
class ModifierInstance;
class StateMachine;
class StateMachineInstance;
class Trigger;

// What a state kind keeps while it plays (its tracks and counters).
struct StateKindData {
    virtual ~StateKindData() = default;
};

// One segment's clock and flags; begun afresh each time a state enters it.
struct StateInstance {
    StateMachineInstance* owner = nullptr;
    // The exit target drawn when the state began.
    const State* queued = nullptr;
    // Fraction of the current pass.
    float time = 0.0f;
    // Animation seconds since the state started.
    float elapsed = 0.0f;
    float previous_time = 0.0f;
    float length = 3.4028235e38f;
    float speed = 1.0f;
    float speed_scale = 1.0f;
    bool speed_fixed = false;
    // The value a fixed speed was given, before its scale: a mix whose paces
    // cancelled (scale 0) scales it again from here.
    float fixed_speed = 1.0f;
    // A request that waits for its rule's time.
    const State* exit_target = nullptr;
    float exit_time = 0.0f;
    bool exit_reached = false;
    bool blend_out_reached = false;
    bool end_reached = false;
    std::vector<StateParameter> parameters;
    std::unique_ptr<StateKindData> kind_data;
};

// Scripts drive it as "StateMachineInstance" (state_machine_instance_members.cpp).
class StateMachineInstance : public kvr::Class<StateMachineInstance> {
public:
    static constexpr std::uint32_t class_id = 0xd7f5ee61;
    static constexpr std::string_view script_name = "StateMachineInstance";
    static void register_members(kvr::script::MemberSet& set);

    // Where the instance finds what it plays.
    struct Binding {
        AnimationMixer* mixer = nullptr;
        // The animation of a name in the unit's animation set; null when absent.
        std::function<AnimationBase*(idstring)> animation;
        // The modifier of a name for the unit's animatable set; null when absent.
        std::function<const Modifier*(idstring)> modifier;
        // The names modifier knows, for messages.
        std::function<std::vector<std::string_view>()> modifier_names;
        // Who plays the machine (the unit); without one, fired events are
        // dropped and snapshots hold the mixer's last pose.
        std::unique_ptr<StateMachineOwner> owner;
    };

    struct ModifierEntry {
        const Modifier* modifier = nullptr;
        std::unique_ptr<ModifierInstance> instance;
        bool active = false;
        int allow_count = 0;
        // 0 forbidden, 1 allowed, 2 forced.
        int mode = 1;
        bool wanted() const { return mode == 2 || (mode == 1 && allow_count > 0); }
    };

    // Enters the machine's default state, which fades in at once.
    StateMachineInstance(StateMachine& machine, Binding binding);
    StateMachineInstance(const StateMachineInstance&) = delete;
    StateMachineInstance& operator=(const StateMachineInstance&) = delete;
    // Retires it when nobody did (on_retire); queued events are dropped.
    ~StateMachineInstance() override;

    void update(float dt);
    // Carries out the events queued so far, in order. Events fired while it
    // runs wait for the next flush; when an event's callback destroys the
    // instance (or its unit), the rest are dropped. What a callback raises
    // passes through, and the detached events go with it.
    void flush_events();
    void queue_event(const TriggerEvent& event) { events_.push_back(event); }
    const std::vector<TriggerEvent>& queued_events() const { return events_; }
    // Empties every segment without stopping its state, and clears the mixer.
    void reset();

    // The state entered, null when refused; a deferred or queued request
    // answers its target at once.
    const State* enter(const State* target);
    const State* play(idstring name);
    // Plays what the playing states redirect the name to; nothing when none does.
    const State* play_redirect(idstring name);

    int state_number(idstring name) const;
    idstring state_name(int number) const;
    idstring segment_state(idstring segment) const;
    bool is_playing(const std::string& state) const;

    int set_parameter(idstring state, const std::string& name, float value);
    void set_parameter_soft(idstring state, const std::string& name, float target, float factor);
    float get_parameter(const std::string& state, const std::string& name) const;
    void set_global(const std::string& name, float value);
    void set_global_soft(const std::string& name, float target, float factor);
    float get_global(const std::string& name) const;
    void set_speed(const std::string& state, float speed);
    void set_speed_soft(const std::string& state, float target, float factor);
    float get_speed(const std::string& state) const;

    // Created on first use; null for a name that has no modifier.
    ModifierEntry* modifier_entry(idstring name);
    // A state's <modifier> or <remove_modifier> whose name modifier_entry
    // does not find: said where it is written, once.
    void say_unknown_modifier(const kvr::DataPlace& place) const;
    void force_modifier(idstring name) { set_mode(name, 2); }
    void allow_modifier(idstring name) { set_mode(name, 1); }
    void forbid_modifier(idstring name) { set_mode(name, 0); }
    ModifierInstance* get_modifier(idstring name);

    bool enabled = true;
    bool disable_blocking = false;
    bool disable_exit_keys = false;
    // The object on which "callback" keys call their methods.
    kvr::script::ScriptValue callback_object = kvr::script::ScriptValue::from_number(0);

    StateMachine& machine() const { return *machine_; }
    AnimationMixer& mixer() const { return *binding_.mixer; }
    StateMachineOwner* owner() const { return binding_.owner.get(); }
    Trigger* sink() { return &unit_trigger_; }
    AnimationBase* find_animation(idstring name) const;
    const State* current(int segment) const { return current_[static_cast<std::size_t>(segment)]; }
    const StateInstance& state_instance(int segment) const {
        return state_instances_[static_cast<std::size_t>(segment)];
    }

protected:
    // Its end: takes its modifiers and the unit trigger back from the
    // mixer, which outlives no instance it lists.
    void on_retire() override;

private:
    // The script members that are not the operations above.
    idstring script_play(idstring name);
    idstring script_play_redirect(idstring name);
    void script_set_parameter(const kvr::script::ArgumentList& arguments);
    void script_set_parameter_soft(const kvr::script::ArgumentList& arguments);
    void script_set_global(const kvr::script::ArgumentList& arguments);
    void script_set_global_soft(const kvr::script::ArgumentList& arguments);
    bool script_enabled() { return enabled; }
    void script_set_enabled(bool flag) { enabled = flag; }
    void script_set_callback_object(kvr::script::ScriptValue value) { callback_object = value; }
    void script_disable_blocking(bool flag) { disable_blocking = flag; }
    void script_disable_exit_keys(bool flag) { disable_exit_keys = flag; }

    const State* enter_now(const State* target);
    const State* play_redirect_at(idstring name, int depth);
    void set_mode(idstring name, int mode);
    // The first segment whose current state is the one of that name.
    int segment_playing(idstring state) const;
    float* global_slot(const std::string& name);
    // As global_slot; a name of no global is said, with what the call does
    // `instead`.
    float* named_global_slot(const std::string& name, std::string_view instead);
    // Whether the machine has the state; one it has not is said likewise.
    bool knows_state(idstring state, std::string_view instead) const;

    StateMachine* machine_;
    Binding binding_;
    UnitTrigger unit_trigger_;
    std::vector<TriggerEvent> events_;
    std::vector<const State*> current_;
    std::vector<StateInstance> state_instances_;
    bool updating_ = false;
    const State* pending_ = nullptr;
    // Redirects being followed by the enter in progress.
    int redirects_ = 0;
    bool first_play_ = true;
    std::vector<ModifierEntry> modifiers_;
    std::vector<GlobalDefault> globals_;
};

}  // namespace animation
