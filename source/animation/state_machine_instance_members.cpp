// The script members of the state machine instance.
#include "animation/modifier.h"
#include "animation/state_machine_instance.h"
#include "script/member_binding.h"
#include "script/string_class.h"

namespace animation {

using kvr::script::ArgumentList;
using kvr::script::ClassString;

namespace {

bool is_text(const kvr::script::ScriptValue& value) { return value.is(ClassString::instance()); }

}  // namespace

void StateMachineInstance::register_members(kvr::script::MemberSet& set) {
    set.add("play", &StateMachineInstance::script_play);
    set.add("play_redirect", &StateMachineInstance::script_play_redirect);
    set.add("set_speed", &StateMachineInstance::set_speed);
    set.add("set_speed_soft", &StateMachineInstance::set_speed_soft);
    set.add("get_speed", &StateMachineInstance::get_speed);
    set.add("set_parameter", &StateMachineInstance::script_set_parameter);
    set.add("set_parameter_soft", &StateMachineInstance::script_set_parameter_soft);
    set.add("get_parameter", &StateMachineInstance::get_parameter);
    set.add("set_global", &StateMachineInstance::script_set_global);
    set.add("set_global_soft", &StateMachineInstance::script_set_global_soft);
    set.add("get_global", &StateMachineInstance::get_global);
    set.add("segment_state", &StateMachineInstance::segment_state);
    set.add("is_playing", &StateMachineInstance::is_playing);
    set.add("force_modifier", &StateMachineInstance::force_modifier);
    set.add("forbid_modifier", &StateMachineInstance::forbid_modifier);
    set.add("allow_modifier", &StateMachineInstance::allow_modifier);
    set.add("get_modifier", &StateMachineInstance::get_modifier);
    set.add("reset", &StateMachineInstance::reset);
    set.add("enabled", &StateMachineInstance::script_enabled);
    set.add("set_enabled", &StateMachineInstance::script_set_enabled);
    set.add("set_callback_object", &StateMachineInstance::script_set_callback_object);
    set.add("disable_blocking", &StateMachineInstance::script_disable_blocking);
    set.add("disable_exit_keys", &StateMachineInstance::script_disable_exit_keys);
    set.add("add_modifier", &StateMachineInstance::force_modifier);
    set.add("remove_modifier", &StateMachineInstance::forbid_modifier);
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
    if (machine_->find_state(state) == nullptr) return;
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2)
        set_parameter(state, arguments[i].to_string(), arguments[i + 1].to_number());
}

void StateMachineInstance::script_set_parameter_soft(const ArgumentList& arguments) {
    if (arguments.size() < 2) return;
    const idstring state = arguments[0].to_id();
    // The factor comes last after a name, or first before the pairs.
    const bool factor_last = is_text(arguments[1]);
    const float factor = (factor_last ? arguments.back() : arguments[1]).to_number();
    const std::size_t first = factor_last ? 1 : 2;
    const std::size_t end = factor_last ? arguments.size() - 1 : arguments.size();
    for (std::size_t i = first; i + 1 < end; i += 2)
        set_parameter_soft(state, arguments[i].to_string(), arguments[i + 1].to_number(), factor);
}

void StateMachineInstance::script_set_global(const ArgumentList& arguments) {
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2)
        set_global(arguments[i].to_string(), arguments[i + 1].to_number());
}

void StateMachineInstance::script_set_global_soft(const ArgumentList& arguments) {
    if (arguments.empty()) return;
    const bool factor_last = is_text(arguments[0]);
    const float factor = (factor_last ? arguments.back() : arguments[0]).to_number();
    const std::size_t first = factor_last ? 0 : 1;
    const std::size_t end = factor_last ? arguments.size() - 1 : arguments.size();
    for (std::size_t i = first; i + 1 < end; i += 2)
        set_global_soft(arguments[i].to_string(), arguments[i + 1].to_number(), factor);
}

}  // namespace animation
