// An animation of an animation set: a named motion of the bones of the
// set's animatable set, played from an animation file.
//
// Read from an "anim" element ("name", "scale", "file", "loop", "blend",
// "blend_set", "high_quality", "file_priority" and "keys" children), it
// takes its file from the cache at once, so the file's read is queued from
// start-up on. It is prepared on its first lookup in its set: its bones
// are bound by name to the file's records (bones the file lacks get none),
// its blend set is looked up, and the root motion of one pass is taken
// from the alignment bone.
//
// Queries (animation_base.h) evaluate the controller of the bone's record
// at the time as given; positions and float channels are multiplied by the
// set's scale times the animation's; a bone without a record, a channel
// the record lacks and a controller of another kind leave the output
// untouched. The object weight is the blend set's, 1 without one; the
// length is the file's end time.
//
// Main thread only. prepare throws what the file's load throws
// (animation_file.h); the animation then stays unprepared, and the next
// lookup binds it to the file without records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "animation/animation_base.h"
#include "animation/sets/animation_file.h"
#include "animation/trigger_set.h"

namespace kvr {
class XMLNode;
}  // namespace kvr

namespace animation {

class AnimationSet;
class BlendSet;

class Animation final : public AnimationBase {
public:
    explicit Animation(AnimationSet& set);
    // Releases the file in the cache.
    ~Animation() override;

    void read(const kvr::XMLNode& element);
    void prepare();
    void bind_channels();

    const AnimatableSet* animatable_set() const override { return animatable_set_; }
    idstring name() const override { return name_; }
    void rotation(int bone, int channel, float time, kvr::GQuat& out) const override;
    void position(int bone, int channel, float time, kvr::Vector3& out) const override;
    void channel_value(int bone, int channel, float time, float& out) const override;
    void channel_output(int bone, int channel, float time, ChannelOutput out) const override;
    float object_weight(int bone) const override;
    float length() const override;
    kvr::Matrix4 transform() const override { return root_delta_; }
    bool has_keys() const override { return keys_ != nullptr; }
    const TriggerSet& keys() const override { return keys_ ? *keys_ : TriggerSet::none(); }

    bool prepared() const { return prepared_; }
    float scale() const { return scale_; }
    AnimationFile* file() const { return file_; }
    const BlendSet* blend_set() const { return blend_set_; }
    idstring file_name() const { return file_name_; }
    bool loop() const { return loop_; }
    int blend_key_count() const { return blend_key_count_; }
    idstring blend_set_name() const { return blend_set_name_; }
    bool high_quality() const { return high_quality_; }
    std::int32_t file_priority() const { return file_priority_; }
    // One entry per bone of the animatable set once bound; null for a bone
    // the file lacks.
    const std::vector<const AnimationFile::ChannelRecord*>& channels() const { return channels_; }

private:
    const kvr::Controller* controller(int bone, int channel) const;
    float position_scale() const;

    bool prepared_ = false;
    AnimationSet* set_;
    const AnimatableSet* animatable_set_;
    idstring name_;
    float scale_ = 1.0f;
    std::vector<const AnimationFile::ChannelRecord*> channels_;
    AnimationFile* file_ = nullptr;
    const BlendSet* blend_set_ = nullptr;
    std::unique_ptr<TriggerSet> keys_;
    kvr::Matrix4 root_delta_;
    idstring file_name_;
    bool loop_ = false;
    int blend_key_count_ = 0;
    idstring blend_set_name_;
    bool high_quality_ = false;
    std::int32_t file_priority_ = 4;
};

}  // namespace animation
