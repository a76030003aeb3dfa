// The script members of the state machine instance.
#include <vector>

#include "animation/modifier.h"
#include "animation/state_machine_instance.h"
#include "script/member_binding.h"
#include "script/member_conversion.h"
#include "script/string_class.h"

namespace animation {

using kvr::script::ArgumentList;
using kvr::script::ClassString;

namespace {

bool is_text(const kvr::script::ScriptValue& value) { return value.is(ClassString::instance()); }

// A number of the list, through the binding's conversion: NaN and the
// infinities are refused with the script's place.
float number_of(const kvr::script::ScriptValue& value) { return kvr::script::detail::Param<float>::get(value); }

// The numbers of the (name, number) pairs from `first` to `end`, all read
// before any is set, so a refused one changes nothing.
std::vector<float> pair_numbers(const ArgumentList& arguments, std::size_t first, std::size_t end) {
    std::vector<float> numbers;
    for (std::size_t i = first; i + 1 < end; i += 2) numbers.push_back(number_of(arguments[i + 1]));
    return numbers;
}

}  // namespace

void StateMachineInstance::register_members(kvr::script::MemberSet& set) {
    set.add({"play", "(state) plays the state in its segment; the state entered, empty when refused"},
            &StateMachineInstance::script_play);
    set.add({"play_redirect",
             "(name) plays what the playing states redirect the name to; the state entered, empty when none"},
            &StateMachineInstance::script_play_redirect);
    set.add({"set_speed", "(state, speed) how fast the playing state runs (1: as made)"},
            &StateMachineInstance::set_speed);
    set.add({"set_speed_soft",
             "(state, target, factor) moves the state's speed the share factor (0-1) of the way to target"},
            &StateMachineInstance::set_speed_soft);
    set.add({"get_speed", "(state) how fast the playing state runs"}, &StateMachineInstance::get_speed);
    set.add({"set_parameter", "(state, name, value, ...) sets the state's named parameters, in pairs"},
            &StateMachineInstance::script_set_parameter);
    set.add({"set_parameter_soft",
             "(state, factor, name, target, ...) moves the state's named parameters the share factor (0-1) "
             "of the way to their targets (the factor may also come last)"},
            &StateMachineInstance::script_set_parameter_soft);
    set.add({"get_parameter", "(state, name) the state's named parameter; 0 when unknown"},
            &StateMachineInstance::get_parameter);
    set.add({"set_global", "(name, value, ...) sets the unit's named globals, in pairs"},
            &StateMachineInstance::script_set_global);
    set.add({"set_global_soft",
             "(factor, name, target, ...) moves the named globals the share factor (0-1) of the way to their "
             "targets (the factor may also come last)"},
            &StateMachineInstance::script_set_global_soft);
    set.add({"get_global", "(name) the unit's named global; 0 when unknown"},
            &StateMachineInstance::get_global);
    set.add({"segment_state", "(segment) the state playing in the body segment; empty when none"},
            &StateMachineInstance::segment_state);
    set.add({"is_playing", "(state) whether the state plays in a segment"},
            &StateMachineInstance::is_playing);
    set.add({"force_modifier", "(modifier) makes the named modifier run whatever the states say"},
            &StateMachineInstance::force_modifier);
    set.add({"forbid_modifier", "(modifier) keeps the named modifier from running"},
            &StateMachineInstance::forbid_modifier);
    set.add({"allow_modifier", "(modifier) lets the states decide whether the named modifier runs"},
            &StateMachineInstance::allow_modifier);
    set.add({"get_modifier", "(modifier) the running instance of the named modifier; void when none"},
            &StateMachineInstance::get_modifier);
    set.add({"reset", "empties every segment and clears the animation mixer"}, &StateMachineInstance::reset);
    set.add({"enabled", "whether it accepts `play` requests"}, &StateMachineInstance::script_enabled);
    set.add({"set_enabled", "(enabled) whether it accepts `play` requests"},
            &StateMachineInstance::script_set_enabled);
    set.add({"set_callback_object", "(object) the object whose methods the states' \"callback\" keys call"},
            &StateMachineInstance::script_set_callback_object);
    set.add({"disable_blocking",
             "(disable) whether new states start at once, ignoring the playing states' blocking rules"},
            &StateMachineInstance::script_disable_blocking);
    set.add({"disable_exit_keys", "(disable) whether stopping states skip their remaining keys"},
            &StateMachineInstance::script_disable_exit_keys);
    set.add({"add_modifier", "(modifier) as `force_modifier`"}, &StateMachineInstance::force_modifier);
    set.add({"remove_modifier", "(modifier) as `forbid_modifier`"}, &StateMachineInstance::forbid_modifier);
}

idstring StateMachineInstance::script_play(idstring name) {
    if (!enabled) return {};
    const State* state = play(name);
    return state != nullptr ? state->name : idstring();
}

idstring StateMachineInstance::script_play_redirect(idstring name) {
    if (!enabled) return {};
    const State* state = play_redirect(name);
    return state != nullptr ? state->name : idstring();
}

void StateMachineInstance::script_set_parameter(const ArgumentList& arguments) {
    if (arguments.empty()) return;
    const idstring state = arguments[0].to_id();
    if (!knows_state(state, "nothing changes")) return;
    const std::vector<float> numbers = pair_numbers(arguments, 1, arguments.size());
    for (std::size_t i = 1, n = 0; i + 1 < arguments.size(); i += 2, ++n)
        set_parameter(state, arguments[i].to_string(), numbers[n]);
}

void StateMachineInstance::script_set_parameter_soft(const ArgumentList& arguments) {
    if (arguments.size() < 2) return;
    const idstring state = arguments[0].to_id();
    if (!knows_state(state, "nothing changes")) return;
    // The factor comes last after a name, or first before the pairs.
    const bool factor_last = is_text(arguments[1]);
    const float factor = number_of(factor_last ? arguments.back() : arguments[1]);
    const std::size_t first = factor_last ? 1 : 2;
    const std::size_t end = factor_last ? arguments.size() - 1 : arguments.size();
    const std::vector<float> numbers = pair_numbers(arguments, first, end);
    for (std::size_t i = first, n = 0; i + 1 < end; i += 2, ++n)
        set_parameter_soft(state, arguments[i].to_string(), numbers[n], factor);
}

void StateMachineInstance::script_set_global(const ArgumentList& arguments) {
    const std::vector<float> numbers = pair_numbers(arguments, 0, arguments.size());
    for (std::size_t i = 0, n = 0; i + 1 < arguments.size(); i += 2, ++n)
        set_global(arguments[i].to_string(), numbers[n]);
}

void StateMachineInstance::script_set_global_soft(const ArgumentList& arguments) {
    if (arguments.empty()) return;
    const bool factor_last = is_text(arguments[0]);
    const float factor = number_of(factor_last ? arguments.back() : arguments[0]);
    const std::size_t first = factor_last ? 0 : 1;
    const std::size_t end = factor_last ? arguments.size() - 1 : arguments.size();
    const std::vector<float> numbers = pair_numbers(arguments, first, end);
    for (std::size_t i = first, n = 0; i + 1 < end; i += 2, ++n)
        set_global_soft(arguments[i].to_string(), numbers[n], factor);
}

}  // namespace animation
