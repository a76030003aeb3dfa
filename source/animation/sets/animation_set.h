// Animation sets: named collections of animations over one animatable set,
// in which state machines and animators look animations up by name.
//
// Read from an "animation_set" element ("name", "scale", "animatable_set"
// and "anim" children). The animatable set is found by name through the
// lookup that the reader hands in (the animation database's); a set whose
// animatable set is unknown keeps no animations, since nothing could bind
// them. A later animation of a name takes the name over; the earlier stays
// owned by the set.
//
// Sets are read once at start-up and live until the process ends. Lookups
// never throw on a name; animation() prepares an animation on its first
// lookup and throws what its file's load throws (animation.h). Main thread
// only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "utility/text/idstring.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

using kvr::script::idstring;

class AnimatableSet;
class Animation;

// The animatable set of a name, null when there is none.
using AnimatableSetLookup = std::function<const AnimatableSet*(idstring)>;

class AnimationSet {
public:
    explicit AnimationSet(const AnimatableSet* set);
    AnimationSet(const AnimationSet&) = delete;
    AnimationSet& operator=(const AnimationSet&) = delete;
    ~AnimationSet();

    void read(const kvr::XMLNode& element, const AnimatableSetLookup& animatable_sets);

    // The animation of the name, prepared; null when the set has none.
    Animation* animation(idstring name);

    idstring name() const { return name_; }
    float scale() const { return scale_; }
    const AnimatableSet* animatable_set() const { return animatable_set_; }
    // By name, as read; not prepared by this.
    const std::map<idstring, Animation*>& animations() const { return animations_; }

private:
    idstring name_;
    float scale_ = 1.0f;
    const AnimatableSet* animatable_set_;
    std::map<idstring, Animation*> animations_;
    std::vector<std::unique_ptr<Animation>> owned_;
};

}  // namespace animation
