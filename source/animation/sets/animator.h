// An animator: plays the animations of one animation set through the mixer
// that it owns, and runs the mixer's active modifiers over the blended pose.
//
// The scene-model animator, which puts the pose into a scene model's
// objects, builds on this once scene models name their animation sets.
// A name the set does not have starts nothing. Main thread only.
#pragma once

#include "animation/animation_mixer.h"
#include "animation/state_machine_instance.h"
#include "utility/text/idstring.h"

namespace animation {

class AnimationDatabase;
class AnimationSet;

class Animator {
public:
    explicit Animator(AnimationSet& set);
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;
    virtual ~Animator();

    virtual void fade_layer(int segment, float time);
    // 0 when the set has no animation of the name.
    virtual int play(idstring animation, int segment, float blend_time);
    virtual void update(float dt);
    virtual void bank_time(float time);
    // Finished instances leave the list; the rest prepare, then advance by
    // dt plus the banked time and apply, in list order.
    virtual void update_modifiers(float dt);
    virtual void bank_modifier_time(float time);

    AnimationSet& animation_set() const { return *set_; }
    AnimationMixer& mixer() { return mixer_; }

    // What a state machine instance over this animator needs: its mixer, the
    // set's animations and the database's modifiers of the set's animatable
    // set; the caller adds the owner.
    StateMachineInstance::Binding binding(const AnimationDatabase& database);

private:
    AnimationSet* set_;
    AnimationMixer mixer_;
    float banked_modifier_time_ = 0.0f;
};

}  // namespace animation
