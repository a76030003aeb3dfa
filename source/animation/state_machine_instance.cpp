#include "animation/state_machine_instance.h"

#include <string>
#include <string_view>
#include <utility>

#include "animation/animation_mixer.h"
#include "animation/modifier.h"
#include "script/checked.h"
#include "script/script_warning.h"
#include "utility/text/near_name.h"

namespace animation {

namespace {

const idstring& empty_redirect() {
    static const idstring name("(empty)");
    return name;
}

// Redirects that name each other would be followed for ever: a request whose
// redirects lead on further than this is refused.
constexpr int max_redirects = 32;

void warn_redirects(const StateMachine& machine, idstring name) {
    kvr::script::warn("StateMachine", "redirects of \"" + name.text() + "\" in \"" + machine.name().text() +
                                          "\" lead on more than " + std::to_string(max_redirects) +
                                          " times; the request is refused");
}

// Says a name that names nothing of its kind in the machine, with what the
// call does instead and the near one of `known`.
void warn_unnamed(const StateMachine& machine, std::string_view kind, const std::string& name,
                  std::string_view instead, const std::vector<std::string_view>& known) {
    kvr::script::warn("StateMachine", "No " + std::string(kind) + " \"" + name +
                                          "\" in the state machine \"" + machine.name().text() + "\"; " +
                                          std::string(instead) + kvr::did_you_mean(name, known));
}

bool state_is_known(const StateMachine& machine, idstring state, std::string_view instead) {
    if (machine.find_state(state) != nullptr) return true;
    std::vector<std::string_view> known;
    for (const auto& [name, unused] : machine.states()) known.push_back(name.text());
    warn_unnamed(machine, "state", state.text(), instead, known);
    return false;
}

}  // namespace

StateMachineInstance::StateMachineInstance(StateMachine& machine, Binding binding)
    : machine_(&machine),
      binding_(std::move(binding)),
      unit_trigger_(binding_.owner ? binding_.owner->script_value() : kvr::script::ScriptValue(), *this) {
    const std::size_t segments = machine.segments().size();
    current_.assign(segments, nullptr);
    state_instances_.resize(segments);
    for (StateInstance& instance : state_instances_) instance.owner = this;
    globals_ = machine.global_defaults();
    if (const State* first = machine.find_state(machine.default_state())) enter(first);
    binding_.mixer->set_key_sink(&unit_trigger_);
}

StateMachineInstance::~StateMachineInstance() { retire(); }

void StateMachineInstance::on_retire() {
    // One switched off stays listed while it fades out: the mixer outlives
    // this machine (a unit's next machine, a scene model given back), so
    // every instance this machine owns leaves the list, not only the active.
    auto& listed = binding_.mixer->modifiers();
    for (ModifierEntry& entry : modifiers_) {
        std::erase(listed, entry.instance.get());
        entry.active = false;
    }
    binding_.mixer->set_key_sink(nullptr);
}

AnimationBase* StateMachineInstance::find_animation(idstring name) const {
    return binding_.animation ? binding_.animation(name) : nullptr;
}

const State* StateMachineInstance::enter(const State* target) {
    if (updating_) {
        pending_ = target;
        return target;
    }
    const State* result = enter_now(target);
    while (pending_ != nullptr) {
        const State* next = std::exchange(pending_, nullptr);
        result = enter_now(next);
    }
    return result;
}

const State* StateMachineInstance::enter_now(const State* target) {
    updating_ = true;
    pending_ = nullptr;
    const State* result = target;
    [&] {
        if (!disable_blocking) {
            for (const State* playing : current_) {
                if (playing != nullptr && playing->transitions.rule_for(target).blocked) {
                    result = nullptr;
                    return;
                }
            }
        }
        const int main = target->main_segment();
        const std::vector<int>& parents = machine_->segment_parents();
        const State* previous = nullptr;
        int previous_segment = -1;
        for (int segment = main; segment >= 0; segment = parents[static_cast<std::size_t>(segment)]) {
            if (current_[static_cast<std::size_t>(segment)] != nullptr) {
                previous = current_[static_cast<std::size_t>(segment)];
                previous_segment = segment;
                break;
            }
        }
        bool first = false;
        if (first_play_) {
            first_play_ = false;
            first = true;
        } else if (previous != nullptr &&
                   !(previous->main_segment() != main &&
                     &previous->transitions.rule_for(target) == &previous->transitions.default_rule)) {
            StateInstance& before = state_instances_[static_cast<std::size_t>(previous_segment)];
            if (!disable_blocking && !previous->ready_for(before, target)) {
                result = nullptr;
                return;
            }
            const idstring redirect = previous->transitions.pick_redirect(target->name);
            if (previous->must_wait(before, target)) {
                previous->queue_exit(before, target);
                if (redirect == idstring()) {
                    result = target;
                } else if (redirect == empty_redirect()) {
                    result = nullptr;
                } else {
                    result = machine_->find_state(redirect);
                }
                return;
            }
            if (redirect == empty_redirect()) {
                result = nullptr;
                return;
            }
            if (redirect != idstring()) {
                if (redirects_ >= max_redirects) {
                    warn_redirects(*machine_, target->name);
                    result = nullptr;
                    return;
                }
                // Entered through this same algorithm once this call is done.
                updating_ = false;
                ++redirects_;
                result = play(redirect);
                --redirects_;
                updating_ = true;
                return;
            }
        }
        // Hand-over.
        const float blend_in = first ? 0.0f : target->transitions.blend_from(previous);
        for (const int segment : target->segments) {
            const State*& playing = current_[static_cast<std::size_t>(segment)];
            if (playing != nullptr) {
                playing->stop(state_instances_[static_cast<std::size_t>(segment)], target);
                playing = nullptr;
            } else {
                binding_.mixer->fade_out_layer(segment, blend_in);
            }
        }
        current_[static_cast<std::size_t>(main)] = target;
        StateInstance& instance = state_instances_[static_cast<std::size_t>(main)];
        try {
            target->begin(instance);
            target->start(instance, blend_in);
        } catch (...) {
            // The first lookup of an animation whose file cannot be read
            // throws here: the segment stays empty instead of playing a
            // state that never began, and requests are taken again.
            current_[static_cast<std::size_t>(main)] = nullptr;
            updating_ = false;
            pending_ = nullptr;
            throw;
        }
    }();
    updating_ = false;
    return result;
}

bool StateMachineInstance::knows_state(idstring state, std::string_view instead) const {
    return state_is_known(*machine_, state, instead);
}

const State* StateMachineInstance::play(idstring name) {
    if (!state_is_known(*machine_, name, "nothing plays")) return nullptr;
    return enter(machine_->find_state(name));
}

const State* StateMachineInstance::play_redirect(idstring name) { return play_redirect_at(name, 1); }

const State* StateMachineInstance::play_redirect_at(idstring name, int depth) {
    if (name == empty_redirect()) return nullptr;
    if (depth > max_redirects) {
        warn_redirects(*machine_, name);
        return nullptr;
    }
    for (std::size_t segment = current_.size(); segment-- > 0;) {
        const State* playing = current_[segment];
        if (playing == nullptr) continue;
        const idstring redirect = playing->transitions.pick_redirect(name);
        if (redirect == empty_redirect()) return nullptr;
        if (redirect != idstring()) return play_redirect_at(redirect, depth + 1);
    }
    // Only a redirected name plays; a name no state redirects plays nothing.
    const State* state = machine_->find_state(name);
    return depth != 1 && state != nullptr ? enter(state) : nullptr;
}

void StateMachineInstance::update(float dt) {
    if (!enabled) return;
    kvr::Expression& context = machine_->expressions();
    for (const GlobalDefault& global : globals_)
        context.variable(global.variable) = kvr::Vector3{global.value, global.value, global.value};
    for (std::size_t segment = 0; segment < current_.size(); ++segment) {
        const State* playing = current_[segment];
        if (playing == nullptr) continue;
        StateInstance& instance = state_instances_[segment];
        const State* next = nullptr;
        if (instance.exit_reached) {
            next = instance.exit_target;
        } else if (instance.blend_out_reached) {
            next = instance.queued;
        } else if (instance.end_reached) {
            const int main = playing->main_segment();
            bool parent_plays = false;
            for (int below = 0; below < main; ++below)
                parent_plays = parent_plays || current_[static_cast<std::size_t>(below)];
            if (main > 0 && parent_plays) {
                playing->stop(instance, nullptr);
                current_[segment] = nullptr;
            }
            continue;
        } else {
            continue;
        }
        if (next == nullptr) continue;
        const bool saved = disable_blocking;
        disable_blocking = saved || instance.blend_out_reached;
        enter(next);
        disable_blocking = saved;
    }
    for (ModifierEntry& entry : modifiers_) {
        if (!entry.instance) continue;
        if (entry.wanted() && !entry.active) {
            entry.instance->reset();
            binding_.mixer->register_modifier(*entry.instance);
            entry.active = true;
        } else if (!entry.wanted() && entry.active) {
            binding_.mixer->deactivate_modifier(*entry.modifier);
            entry.active = false;
        }
    }
    updating_ = true;
    pending_ = nullptr;
    for (std::size_t segment = 0; segment < current_.size(); ++segment) {
        if (const State* playing = current_[segment]) playing->update(state_instances_[segment], dt);
    }
    updating_ = false;
    if (const State* next = std::exchange(pending_, nullptr)) enter(next);
}

void StateMachineInstance::flush_events() {
    if (events_.empty()) return;
    const std::vector<TriggerEvent> detached = std::exchange(events_, {});
    const kvr::script::Checked<StateMachineInstance> alive(this);
    for (const TriggerEvent& event : detached) {
        unit_trigger_.execute(event);
        if (!alive) return;
    }
}

void StateMachineInstance::reset() {
    for (const State*& playing : current_) playing = nullptr;
    binding_.mixer->clear();
    // The mixer no longer lists them: a modifier still wanted is listed
    // again by the next update instead of staying off for good.
    for (ModifierEntry& entry : modifiers_) entry.active = false;
}

int StateMachineInstance::state_number(idstring name) const {
    const auto found = machine_->state_numbers().find(name);
    return found == machine_->state_numbers().end() ? -1 : found->second;
}

idstring StateMachineInstance::state_name(int number) const {
    const auto found = machine_->state_names().find(number);
    return found == machine_->state_names().end() ? idstring() : found->second;
}

idstring StateMachineInstance::segment_state(idstring segment) const {
    const int index = machine_->segment_index(segment);
    if (index < 0) {
        const std::vector<idstring>& segments = machine_->segments();
        std::vector<std::string_view> known;
        for (const idstring& name : segments) known.push_back(name.text());
        warn_unnamed(*machine_, "segment", segment.text(), "the answer is empty", known);
        return {};
    }
    const State* playing = current_[static_cast<std::size_t>(index)];
    return playing != nullptr ? playing->name : idstring();
}

bool StateMachineInstance::is_playing(const std::string& state) const {
    const State* found = machine_->find_state(idstring(state));
    return found != nullptr && found->main_segment() >= 0 &&
           current_[static_cast<std::size_t>(found->main_segment())] == found;
}

int StateMachineInstance::segment_playing(idstring state) const {
    const State* found = machine_->find_state(state);
    if (found == nullptr) return -1;
    for (std::size_t segment = 0; segment < current_.size(); ++segment) {
        if (current_[segment] == found) return static_cast<int>(segment);
    }
    return -1;
}

int StateMachineInstance::set_parameter(idstring state, const std::string& name, float value) {
    const int variable = machine_->expressions().find_variable(name);
    const int segment = segment_playing(state);
    if (segment < 0) return variable;
    for (StateParameter& parameter : state_instances_[static_cast<std::size_t>(segment)].parameters) {
        if (parameter.variable == variable) parameter.value = value;
    }
    return variable;
}

void StateMachineInstance::set_parameter_soft(idstring state, const std::string& name, float target,
                                              float factor) {
    const int variable = machine_->expressions().find_variable(name);
    const int segment = segment_playing(state);
    if (segment < 0) return;
    for (StateParameter& parameter : state_instances_[static_cast<std::size_t>(segment)].parameters) {
        if (parameter.variable == variable)
            parameter.value = parameter.value * (1.0f - factor) + target * factor;
    }
}

float StateMachineInstance::get_parameter(const std::string& state, const std::string& name) const {
    if (!state_is_known(*machine_, idstring(state), "the answer is 0")) return 0.0f;
    const int variable = machine_->expressions().find_variable(name);
    const int segment = segment_playing(idstring(state));
    if (segment < 0) return 0.0f;
    for (const StateParameter& parameter : state_instances_[static_cast<std::size_t>(segment)].parameters) {
        if (parameter.variable == variable) return parameter.value;
    }
    return 0.0f;
}

float* StateMachineInstance::global_slot(const std::string& name) {
    const int variable = machine_->expressions().find_variable(name);
    if (variable < 0) return nullptr;
    for (GlobalDefault& global : globals_) {
        if (global.variable == variable) return &global.value;
    }
    return nullptr;
}

float* StateMachineInstance::named_global_slot(const std::string& name, std::string_view instead) {
    if (float* slot = global_slot(name)) return slot;
    std::vector<std::string_view> known;
    for (const auto& [variable_name, variable] : machine_->expressions().variable_names()) {
        for (const GlobalDefault& global : globals_) {
            if (global.variable == variable) known.push_back(variable_name);
        }
    }
    warn_unnamed(*machine_, "global", name, instead, known);
    return nullptr;
}

void StateMachineInstance::set_global(const std::string& name, float value) {
    if (float* slot = named_global_slot(name, "nothing changes")) *slot = value;
}

void StateMachineInstance::set_global_soft(const std::string& name, float target, float factor) {
    if (float* slot = named_global_slot(name, "nothing changes"))
        *slot = *slot * (1.0f - factor) + target * factor;
}

float StateMachineInstance::get_global(const std::string& name) const {
    const float* slot = const_cast<StateMachineInstance*>(this)->named_global_slot(name, "the answer is 0");
    return slot != nullptr ? *slot : 0.0f;
}

void StateMachineInstance::set_speed(const std::string& state, float speed) {
    if (!state_is_known(*machine_, idstring(state), "nothing changes")) return;
    const int segment = segment_playing(idstring(state));
    if (segment < 0) return;
    current_[static_cast<std::size_t>(segment)]->set_speed(
        state_instances_[static_cast<std::size_t>(segment)], speed);
}

void StateMachineInstance::set_speed_soft(const std::string& state, float target, float factor) {
    if (!state_is_known(*machine_, idstring(state), "nothing changes")) return;
    const int segment = segment_playing(idstring(state));
    if (segment < 0) return;
    const float old = state_instances_[static_cast<std::size_t>(segment)].speed;
    set_speed(state, old * (1.0f - factor) + target * factor);
}

float StateMachineInstance::get_speed(const std::string& state) const {
    if (!state_is_known(*machine_, idstring(state), "the answer is 0")) return 0.0f;
    const int segment = segment_playing(idstring(state));
    return segment < 0 ? 0.0f : state_instances_[static_cast<std::size_t>(segment)].speed;
}

StateMachineInstance::ModifierEntry* StateMachineInstance::modifier_entry(idstring name) {
    const Modifier* modifier = binding_.modifier ? binding_.modifier(name) : nullptr;
    if (modifier == nullptr) return nullptr;
    for (ModifierEntry& entry : modifiers_) {
        if (entry.modifier == modifier) return &entry;
    }
    ModifierEntry& entry = modifiers_.emplace_back();
    entry.modifier = modifier;
    entry.instance = modifier->create_instance(*this);
    return &entry;
}

void StateMachineInstance::say_unknown_modifier(const kvr::DataPlace& place) const {
    if (!binding_.modifier) return;  // played without an animatable set
    const std::vector<std::string_view> known =
        binding_.modifier_names ? binding_.modifier_names() : std::vector<std::string_view>{};
    kvr::warn_data_place_once("StateMachine", place,
                              "names no modifier of the unit's animatable set; the state goes without it",
                              known);
}

void StateMachineInstance::set_mode(idstring name, int mode) {
    if (ModifierEntry* entry = modifier_entry(name)) {
        entry->mode = mode;
    } else {
        warn_unnamed(*machine_, "modifier", name.text(), "nothing changes", {});
    }
}

ModifierInstance* StateMachineInstance::get_modifier(idstring name) {
    ModifierEntry* entry = modifier_entry(name);
    if (entry == nullptr) warn_unnamed(*machine_, "modifier", name.text(), "the answer is void", {});
    return entry != nullptr ? entry->instance.get() : nullptr;
}

}  // namespace animation
