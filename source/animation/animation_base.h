// What the animation mixer plays: for each object of an animatable set and
// each moment, a rotation and a position, and perhaps trigger keys.
//
// Objects are addressed by their index in the animatable set
// (animatable_set.h), channels by number (0 position, 1 rotation, further
// channels as the animation has them). The queries write into an output
// that the caller has filled with the current value and leave it untouched
// when they have nothing to give; the base gives nothing, an object weight
// of 1, a length of 1 second, no root motion and no keys.
//
// Animations from files (animation/sets/animation.h) and still poses
// (snapshot_animation.h) implement it. Main thread only.
#pragma once

#include <variant>

#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace animation {

using kvr::script::idstring;

class AnimatableSet;
class TriggerSet;

// The output of a channel of any value kind; a channel whose controller is
// of another kind leaves it untouched.
using ChannelOutput = std::variant<float*, kvr::Vector2*, kvr::Vector3*, kvr::GQuat*>;

class AnimationBase {
public:
    AnimationBase() = default;
    AnimationBase(const AnimationBase&) = delete;
    AnimationBase& operator=(const AnimationBase&) = delete;
    virtual ~AnimationBase() = default;

    // The set whose objects the animation moves; null when it has none.
    virtual const AnimatableSet* animatable_set() const = 0;
    virtual idstring name() const = 0;
    virtual void rotation(int /*object*/, int /*channel*/, float /*time*/, kvr::GQuat& /*out*/) const {}
    virtual void position(int /*object*/, int /*channel*/, float /*time*/, kvr::Vector3& /*out*/) const {}
    // A float channel, scaled as positions are.
    virtual void channel_value(int /*object*/, int /*channel*/, float /*time*/, float& /*out*/) const {}
    // A channel of any kind, unscaled.
    virtual void channel_output(int /*object*/, int /*channel*/, float /*time*/,
                                ChannelOutput /*out*/) const {}
    // How much the animation moves the object, 0 to 1.
    virtual float object_weight(int /*object*/) const { return 1.0f; }
    // Seconds.
    virtual float length() const { return 1.0f; }
    // The root motion of one pass, which a looping track carries forward at
    // each wrap.
    virtual kvr::Matrix4 transform() const { return kvr::Matrix4::identity(); }
    virtual bool has_keys() const { return false; }
    // The shared empty list unless the animation has keys.
    virtual const TriggerSet& keys() const;
};

}  // namespace animation
