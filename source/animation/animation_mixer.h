// The animation mixer: numbered layers of playing animations, blended per
// bone of an animatable set into a pose, with one root transform for the
// whole animator to which every playing animation's root motion is
// anchored.
//
// A layer's animations blend by weight among themselves; layers composite
// from the highest down, each taking its share of what the layers above
// left. Playing animations hand their keys to the key sink (none when it is
// null) as they start, play, loop, become or stop being the strongest, and
// end. The mixer also lists the active modifier instances (not owned),
// which the animator applies after the blend.
//
// Ids count up from 1 and are never reused while the mixer lives; unknown
// ids are ignored. Layers are made on first use and kept. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "animation/blend_ramp.h"
#include "animation/modifier.h"
#include "utility/math/math_types.h"

namespace animation {

class AnimatableSet;
class AnimationBase;
class Modifier;
class ModifierInstance;
class Trigger;

class AnimationInstance {
public:
    AnimationInstance(AnimationBase& animation, Trigger* sink, int id);
    AnimationInstance(const AnimationInstance&) = delete;
    AnimationInstance& operator=(const AnimationInstance&) = delete;
    // Deletes the animation when it owns it.
    ~AnimationInstance();

    BlendRamp ramp;
    AnimationBase* animation;
    Trigger* sink;
    // time / length where the last key window ended.
    float previous_phase = 0.0f;
    bool strongest = true;
    float time = 0.0f;
    float speed = 1.0f;
    float weight = 1.0f;
    kvr::Matrix4 root_offset;
    kvr::GQuat root_rotation;
    float position_scale = 1.0f;
    int id;
    bool owns_animation = false;

    void advance(float dt);
    // One cycle further: the cycle's root motion is carried forward.
    void wrap();
    // Fires the strongest keys of the change.
    void set_strongest(bool flag);
    // Exit keys.
    void finish();
    kvr::Vector3 position(int bone) const;
    kvr::GQuat rotation(int bone) const;
    // The root bone, evaluated now, coincides with the root transform.
    void reanchor(const kvr::Matrix4& root_transform);
    void apply_transform(const kvr::Matrix4& matrix);

private:
    bool fires() const;
};

struct AnimationLayer {
    std::vector<std::unique_ptr<AnimationInstance>> instances;
    // Sum of ramp value x weight, from the last update (in double: weights
    // near the float range must not overflow).
    double total_weight = 0.0;
    BlendRamp ramp;
};

class AnimationMixer {
public:
    explicit AnimationMixer(const AnimatableSet& set);
    AnimationMixer(const AnimationMixer&) = delete;
    AnimationMixer& operator=(const AnimationMixer&) = delete;
    // Ends every instance (exit keys fire).
    ~AnimationMixer();

    // The instance fades to target_weight over blend_time (at once for 0),
    // and the layer fades in; returns its id.
    int play(int layer, AnimationBase& animation, float blend_time, float target_weight);
    // Every instance of the layer and the layer itself fade out over
    // rate x their weight.
    void fade_out_layer(int layer, float rate);
    AnimationInstance* find_instance(int id) const;
    void set_instance_weight(int id, float target, float duration);
    void loop_instance(int id);
    void set_owns_animation(int id);

    void update(float dt);
    // The bone's last blended value; evaluates once first when nothing has.
    kvr::Vector3 channel_position(int bone);
    kvr::GQuat channel_rotation(int bone);
    const Pose& pose() const { return pose_; }
    Pose& pose() { return pose_; }

    void refresh_root();
    void set_root_transform(const kvr::Matrix4& matrix);
    const kvr::Matrix4& root_transform() const { return root_transform_; }
    void translate(const kvr::Vector3& offset);
    void rotate(const kvr::GQuat& rotation);
    void set_channel_enabled(int bone, bool enabled);

    // Fades the instance in; lists it unless one of its definition is listed.
    void register_modifier(ModifierInstance& instance);
    // Fades out the listed instances of the definition; they stay listed.
    void deactivate_modifier(const Modifier& modifier);
    ModifierInstance* find_modifier(const Modifier& modifier) const;
    std::vector<ModifierInstance*>& modifiers() { return modifiers_; }

    bool has_instances() const;
    // Ends every instance; forgets the modifiers; keeps the layers.
    void clear();

    void set_key_sink(Trigger* sink);
    // Time that the next update adds to its step.
    void bank_time(float dt) { pending_time_ += dt; }
    const AnimatableSet& animatable_set() const { return *set_; }
    int layer_count() const { return static_cast<int>(layers_.size()); }
    const AnimationLayer& layer(int index) const { return *layers_[static_cast<std::size_t>(index)]; }

private:
    AnimationLayer& layer_at(int index);
    bool compose(int bone, kvr::Vector3& position, kvr::GQuat& rotation, bool& has_rotation) const;
    void reanchor_all();
    int root_bone() const;
    bool is_root_motion(int bone) const;

    const AnimatableSet* set_;
    std::vector<std::unique_ptr<AnimationLayer>> layers_;
    kvr::Matrix4 root_transform_;
    int counter_ = 0;
    Pose pose_;
    bool evaluated_ = false;
    std::vector<ModifierInstance*> modifiers_;
    Trigger* sink_ = nullptr;
    float pending_time_ = 0.0f;
};

}  // namespace animation
