// What the states do while they play in a segment of a unit's state
// machine instance: their tracks in the mixer, their clocks and the flags
// from which the instance decides when to switch.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "animation/animation_base.h"
#include "animation/animation_mixer.h"
#include "animation/snapshot_animation.h"
#include "animation/state_machine.h"
#include "animation/state_machine_instance.h"
#include "animation/states.h"

namespace animation {

namespace {

bool reads_variable(const kvr::ExpressionProgram& program) {
    return std::any_of(program.items.begin(), program.items.end(),
                       [](const kvr::ExpressionProgram::Item& item) {
                           return item.kind == kvr::ExpressionProgram::Item::Kind::variable;
                       });
}

void write_parameters(const StateInstance& instance) {
    kvr::Expression& context = instance.owner->machine().expressions();
    for (const StateParameter& parameter : instance.parameters)
        context.variable(parameter.variable) =
            kvr::Vector3{parameter.value, parameter.value, parameter.value};
}

// The length of a found animation; a missing one plays as an empty second.
float length_of(const AnimationBase* animation) { return animation != nullptr ? animation->length() : 1.0f; }

// Passes shorter than this (a one-frame pose of length 0, a file without a
// time range, a "length" of 0 or below, a sequence without items) play as
// this long: the state's clock divides by its length, and a pass of no
// length would never reach its end, nor its exit.
constexpr float shortest_pass = 0.0001f;

void set_length(StateInstance& instance, float length) {
    instance.length = length > shortest_pass ? length : shortest_pass;
}

template <typename Data>
Data& data_of(StateInstance& instance) {
    return static_cast<Data&>(*instance.kind_data);
}

struct SingleData : StateKindData {
    AnimationBase* animation = nullptr;
    int track = 0;
    bool full_blend_fired = false;
};

struct MixData : StateKindData {
    std::vector<AnimationBase*> animations;
    std::vector<int> tracks;
    std::vector<float> relative_lengths;
    std::vector<float> last_weights;
    int dominant = -1;
};

struct TimeBlendData : StateKindData {
    std::vector<AnimationBase*> animations;
    std::vector<int> tracks;
};

struct SequenceData : StateKindData {
    std::size_t next_item = 0;
    std::map<idstring, int> tracks;
};

}  // namespace

void State::begin(StateInstance& instance) const {
    StateMachineInstance* owner = instance.owner;
    instance = StateInstance{};
    instance.owner = owner;
    instance.parameters = parameters;
    instance.speed = machine->expressions().number(speed) * instance.speed_scale;
    if (!exits.empty()) {
        const idstring drawn =
            exits.size() == 1 ? exits.front() : exits[static_cast<std::size_t>(std::rand()) % exits.size()];
        instance.queued = machine->find_state(drawn);
    }
}

void State::start(StateInstance& instance, float) const {
    if (Trigger* sink = instance.owner->sink()) keys.fire_enter(*sink, true);
    instance.elapsed = instance.previous_time = instance.time = 0.0f;
    StateMachineInstance& owner = *instance.owner;
    for (std::size_t i = 0; i < modifiers.size(); ++i) {
        if (auto* entry = owner.modifier_entry(modifiers[i])) {
            ++entry->allow_count;
        } else if (i < modifier_places.size()) {
            owner.say_unknown_modifier(modifier_places[i]);
        }
    }
    for (std::size_t i = 0; i < removed_modifiers.size(); ++i) {
        if (auto* entry = owner.modifier_entry(removed_modifiers[i])) {
            --entry->allow_count;
        } else if (i < removed_modifier_places.size()) {
            owner.say_unknown_modifier(removed_modifier_places[i]);
        }
    }
}

void State::stop(StateInstance& instance, const State* next) const {
    StateMachineInstance& owner = *instance.owner;
    if (!owner.disable_exit_keys && owner.sink() != nullptr) {
        const float length = instance.length;
        if (instance.blend_out_reached)
            keys.fire_window(instance.previous_time, 1.0f, length, *owner.sink(), true);
        keys.fire_exit(*owner.sink(), true);
    }
    owner.mixer().fade_out_layer(main_segment(), blend_toward(next));
    for (const idstring modifier : modifiers) {
        if (auto* entry = owner.modifier_entry(modifier)) --entry->allow_count;
    }
    for (const idstring modifier : removed_modifiers) {
        if (auto* entry = owner.modifier_entry(modifier)) ++entry->allow_count;
    }
}

void State::update(StateInstance& instance, float dt) const {
    if (!instance.speed_fixed) instance.speed = machine->expressions().number(speed) * instance.speed_scale;
    const float new_time = instance.time + instance.speed / instance.length * dt;
    if (Trigger* sink = instance.owner->sink())
        keys.fire_window(instance.previous_time, new_time, instance.length, *sink, true);
    instance.time = instance.previous_time = new_time;
    instance.elapsed += dt * instance.speed;
    if (instance.exit_target != nullptr) {
        const float at = machine->normalized_time() ? instance.elapsed / instance.length : instance.elapsed;
        if (at > instance.exit_time) {
            instance.exit_reached = true;
            return;
        }
    }
    if (loop) {
        if (new_time > 1.0f) wrap(instance);
        return;
    }
    // The flags rise when the playing time left equals the blend time.
    const float blend =
        instance.queued != nullptr ? blend_toward(instance.queued) : transitions.default_rule.blend_out;
    if (new_time > 1.0f - blend * instance.speed / instance.length) {
        if (instance.queued != nullptr) {
            instance.blend_out_reached = true;
        } else {
            instance.end_reached = true;
        }
    }
}

void State::wrap(StateInstance& instance) const {
    instance.time -= 1.0f;
    instance.previous_time = 0.0f;
    if (Trigger* sink = instance.owner->sink()) keys.fire_loop(*sink, true);
}

bool State::ready_for(const StateInstance& instance, const State* target) const {
    const float ready = transitions.rule_for(target).ready;
    const float at = machine->normalized_time() ? instance.elapsed / instance.length : instance.elapsed;
    return at >= ready;
}

bool State::must_wait(const StateInstance& instance, const State* target) const {
    const float time = transitions.rule_for(target).time;
    const float at = machine->normalized_time() ? instance.elapsed / instance.length : instance.elapsed;
    return time > at;
}

void State::queue_exit(StateInstance& instance, const State* target) const {
    instance.exit_target = target;
    instance.exit_time = transitions.rule_for(target).time;
}

void State::set_speed(StateInstance& instance, float value) const {
    instance.speed_fixed = true;
    instance.fixed_speed = value;
    instance.speed = value * instance.speed_scale;
}

// Single.

void SingleState::begin(StateInstance& instance) const {
    State::begin(instance);
    auto data = std::make_unique<SingleData>();
    data->animation = instance.owner->find_animation(animation);
    set_length(instance, length_of(data->animation));
    instance.kind_data = std::move(data);
}

void SingleState::start(StateInstance& instance, float blend_in) const {
    State::start(instance, blend_in);
    auto& data = data_of<SingleData>(instance);
    if (data.animation == nullptr) return;
    AnimationMixer& mixer = instance.owner->mixer();
    data.track = mixer.play(main_segment(), *data.animation, blend_in, 1.0f);
    if (instance.speed != 1.0f) mixer.find_instance(data.track)->speed = instance.speed;
}

void SingleState::update(StateInstance& instance, float dt) const {
    State::update(instance, dt);
    auto& data = data_of<SingleData>(instance);
    AnimationInstance* track = instance.owner->mixer().find_instance(data.track);
    if (track == nullptr) return;
    track->speed = instance.speed;
    if (!data.full_blend_fired && track->ramp.value == 1.0f) {
        data.full_blend_fired = true;
        if (Trigger* sink = instance.owner->sink()) keys.fire_full_blend(*sink, true);
    }
}

void SingleState::wrap(StateInstance& instance) const {
    State::wrap(instance);
    instance.owner->mixer().loop_instance(data_of<SingleData>(instance).track);
}

// Empty.

void EmptyState::begin(StateInstance& instance) const {
    State::begin(instance);
    set_length(instance, length);
}

// Mix.

void MixState::begin(StateInstance& instance) const {
    State::begin(instance);
    auto data = std::make_unique<MixData>();
    for (const idstring animation : animations)
        data->animations.push_back(instance.owner->find_animation(animation));
    set_length(instance, data->animations.empty() ? 1.0f : length_of(data->animations.front()));
    for (const AnimationBase* animation : data->animations)
        data->relative_lengths.push_back(length_of(animation) / instance.length);
    data->last_weights.assign(data->animations.size(), 0.0f);
    data->tracks.assign(data->animations.size(), 0);
    instance.kind_data = std::move(data);
}

void MixState::start(StateInstance& instance, float blend_in) const {
    State::start(instance, blend_in);
    auto& data = data_of<MixData>(instance);
    AnimationMixer& mixer = instance.owner->mixer();
    for (std::size_t i = 0; i < data.animations.size(); ++i) {
        if (data.animations[i] == nullptr) continue;
        const int id = mixer.play(main_segment(), *data.animations[i], blend_in, 1.0f);
        AnimationInstance* track = mixer.find_instance(id);
        track->speed = instance.speed * data.relative_lengths[i];
        track->strongest = false;
        data.tracks[i] = id;
    }
}

void MixState::update(StateInstance& instance, float dt) const {
    State::update(instance, dt);
    auto& data = data_of<MixData>(instance);
    AnimationMixer& mixer = instance.owner->mixer();
    for (std::size_t i = 0; i < data.tracks.size(); ++i) {
        if (AnimationInstance* track = mixer.find_instance(data.tracks[i]))
            track->speed = instance.speed * data.relative_lengths[i];
    }
    kvr::Expression& context = machine->expressions();
    if (speed_variable >= 0) {
        const float plain = instance.speed / instance.speed_scale;
        context.variable(speed_variable) = kvr::Vector3{plain, plain, plain};
    }
    write_parameters(instance);
    float change = 0.0f;
    for (std::size_t i = 0; i < weights.size() && i < data.last_weights.size(); ++i) {
        if (!reads_variable(weights[i])) continue;
        const float w = context.number(weights[i]);
        change += std::fabs(data.last_weights[i] - w);
        data.last_weights[i] = w;
    }
    // Rebalancing moves the root; it is only worth it when the weights moved.
    if (change < 0.01f) return;
    mixer.refresh_root();
    const kvr::Matrix4 root = mixer.root_transform();
    // In double: weights near the top of the float range overflow a float
    // sum, and infinity over infinity would be a NaN scale.
    double sum_w = 0.0;
    double sum_scaled = 0.0;
    int dominant = -1;
    float strongest = 0.0f;
    for (std::size_t i = 0; i < weights.size() && i < data.last_weights.size(); ++i) {
        if (!reads_variable(weights[i])) continue;
        const float w = data.last_weights[i];
        if (AnimationInstance* track = mixer.find_instance(data.tracks[i])) track->weight = std::max(w, 0.0f);
        sum_w += w;
        sum_scaled += double{w} / data.relative_lengths[i];
        if (w > 0.0f && w > strongest) {
            strongest = w;
            dominant = data.tracks[i];
        }
    }
    const auto g = static_cast<float>(sum_w == 0.0 ? 1.0 : sum_scaled / sum_w);
    // A weight that is no number keeps the scale. From a scale of 0 (weights
    // whose paces cancelled) the speed cannot be scaled back by dividing: a
    // fixed one is taken from its value, one from the program is taken again
    // by the next update.
    if (std::isfinite(g) && g != instance.speed_scale) {
        if (instance.speed_scale != 0.0f) {
            instance.speed = instance.speed * g / instance.speed_scale;
        } else {
            instance.speed = instance.speed_fixed ? instance.fixed_speed * g : 0.0f;
        }
        instance.speed_scale = g;
    }
    if (dominant != data.dominant) {
        if (AnimationInstance* old = data.dominant > 0 ? mixer.find_instance(data.dominant) : nullptr)
            old->set_strongest(false);
        if (AnimationInstance* now = dominant > 0 ? mixer.find_instance(dominant) : nullptr)
            now->set_strongest(true);
        data.dominant = dominant;
    }
    mixer.set_root_transform(root);
}

void MixState::wrap(StateInstance& instance) const {
    State::wrap(instance);
    for (const int track : data_of<MixData>(instance).tracks) instance.owner->mixer().loop_instance(track);
}

// Time blend.

void TimeBlendState::begin(StateInstance& instance) const {
    State::begin(instance);
    auto data = std::make_unique<TimeBlendData>();
    for (const idstring animation : animations)
        data->animations.push_back(instance.owner->find_animation(animation));
    data->tracks.assign(data->animations.size(), 0);
    set_length(instance, length);
    instance.kind_data = std::move(data);
}

void TimeBlendState::start(StateInstance& instance, float blend_in) const {
    State::start(instance, blend_in);
    auto& data = data_of<TimeBlendData>(instance);
    AnimationMixer& mixer = instance.owner->mixer();
    for (std::size_t i = 0; i < data.animations.size(); ++i) {
        if (data.animations[i] == nullptr) continue;
        data.tracks[i] = mixer.play(main_segment(), *data.animations[i], blend_in, 1.0f);
        // Only the expressions move its time.
        mixer.find_instance(data.tracks[i])->speed = 0.0f;
    }
    apply_expressions(instance);
}

void TimeBlendState::update(StateInstance& instance, float dt) const {
    State::update(instance, dt);
    apply_expressions(instance);
}

void TimeBlendState::apply_expressions(StateInstance& instance) const {
    write_parameters(instance);
    auto& data = data_of<TimeBlendData>(instance);
    kvr::Expression& context = machine->expressions();
    for (std::size_t i = 0; i < data.tracks.size(); ++i) {
        AnimationInstance* track = instance.owner->mixer().find_instance(data.tracks[i]);
        if (track == nullptr) continue;
        if (i < weights.size() && reads_variable(weights[i]))
            track->weight = std::max(context.number(weights[i]), 0.0f);
        if (i < times.size() && reads_variable(times[i]))
            track->time = data.animations[i]->length() * context.number(times[i]);
    }
}

// Snapshot.

void SnapshotState::begin(StateInstance& instance) const {
    State::begin(instance);
    set_length(instance, length);
}

void SnapshotState::start(StateInstance& instance, float blend_in) const {
    State::start(instance, blend_in);
    AnimationMixer& mixer = instance.owner->mixer();
    auto snapshot = std::make_unique<SnapshotAnimation>();
    StateMachineOwner* owner = instance.owner->owner();
    if (owner == nullptr || !owner->capture_snapshot(*snapshot, mixer.animatable_set())) {
        // Without the unit's objects, the pose as the mixer last left it.
        std::vector<kvr::Vector3> positions;
        std::vector<kvr::GQuat> rotations;
        for (const PoseEntry& entry : mixer.pose()) {
            positions.push_back(entry.position);
            rotations.push_back(entry.rotation);
        }
        snapshot->capture(&mixer.animatable_set(), mixer.root_transform(), std::move(positions),
                          std::move(rotations));
    }
    mixer.set_root_transform(snapshot->root());
    const int id = mixer.play(main_segment(), *snapshot, blend_in, 1.0f);
    snapshot.release();
    mixer.set_owns_animation(id);
}

// Sequence.

void SequenceState::begin(StateInstance& instance) const {
    State::begin(instance);
    instance.kind_data = std::make_unique<SequenceData>();
    set_length(instance, length);
}

void SequenceState::update(StateInstance& instance, float dt) const {
    State::update(instance, dt);
    auto& data = data_of<SequenceData>(instance);
    AnimationMixer& mixer = instance.owner->mixer();
    while (data.next_item < items.size() && instance.length * instance.time >= items[data.next_item].at) {
        const Item& item = items[data.next_item++];
        const float blend = item.time / instance.speed;
        const auto tracked = data.tracks.find(item.animation);
        if (item.from != 0.0f && tracked != data.tracks.end() &&
            mixer.find_instance(tracked->second) != nullptr) {
            mixer.set_instance_weight(tracked->second, item.to, blend);
            if (item.to == 0.0f) tracked->second = -1;
            continue;
        }
        if (item.to == 0.0f) continue;
        AnimationBase* animation = instance.owner->find_animation(item.animation);
        if (animation == nullptr) continue;
        const int id = mixer.play(main_segment(), *animation, blend, item.to);
        if (instance.speed != 1.0f) mixer.find_instance(id)->speed = instance.speed;
        data.tracks[item.animation] = id;
    }
}

}  // namespace animation
