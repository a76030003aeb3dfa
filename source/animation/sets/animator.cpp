#include "animation/sets/animator.h"

#include "animation/animatable_set.h"
#include "animation/sets/animation.h"
#include "animation/sets/animation_database.h"
#include "animation/sets/animation_set.h"

namespace animation {

namespace {

// An animation set without an animatable set animates nothing: an empty one.
const AnimatableSet& animatable_set_of(const AnimationSet& set) {
    static const AnimatableSet none;
    return set.animatable_set() != nullptr ? *set.animatable_set() : none;
}

}  // namespace

Animator::Animator(AnimationSet& set) : set_(&set), mixer_(animatable_set_of(set)) {}

Animator::~Animator() = default;

void Animator::fade_layer(int segment, float time) { mixer_.fade_out_layer(segment, time); }

int Animator::play(idstring animation, int segment, float blend_time) {
    Animation* found = set_->animation(animation);
    return found != nullptr ? mixer_.play(segment, *found, blend_time, 1.0f) : 0;
}

void Animator::update(float dt) { mixer_.update(dt); }

void Animator::bank_time(float time) { mixer_.bank_time(time); }

void Animator::update_modifiers(float dt) {
    const float step = dt + banked_modifier_time_;
    banked_modifier_time_ = 0.0f;
    run_modifiers(mixer_.modifiers(), mixer_.pose(), step);
}

void Animator::bank_modifier_time(float time) { banked_modifier_time_ += time; }

StateMachineInstance::Binding Animator::binding(const AnimationDatabase& database) {
    StateMachineInstance::Binding made;
    made.mixer = &mixer_;
    AnimationSet* set = set_;
    made.animation = [set](idstring name) -> AnimationBase* { return set->animation(name); };
    const AnimatableSet* animatables = set_->animatable_set();
    made.modifier = [&database, animatables](idstring name) -> const Modifier* {
        return database.modifier(animatables, name);
    };
    made.modifier_names = [&database, animatables] { return database.modifier_names(animatables); };
    return made;
}

}  // namespace animation
