// A still pose played as an animation: the positions and rotations of the
// objects of an animatable set at one moment, with the unit's root
// transform of that moment.
//
// A snapshot state captures one when it starts and hands it to the mixer
// as the animation of a track that owns it. A new snapshot has no set and
// answers no object; after capture it answers every captured index with
// the same pose at any time and channel. Its name is "<snapshot>" for
// every snapshot and its length 10000 seconds, so a track playing it never
// reaches its end in practice. Main thread only.
#pragma once

#include <vector>

#include "animation/animation_base.h"

namespace animation {

class SnapshotAnimation final : public AnimationBase {
public:
    // Records the set, the root transform and one position and rotation per
    // object (index order). Lists shorter than the set leave the remaining
    // objects unanswered.
    void capture(const AnimatableSet* set, const kvr::Matrix4& root, std::vector<kvr::Vector3> positions,
                 std::vector<kvr::GQuat> rotations);

    const AnimatableSet* animatable_set() const override { return set_; }
    idstring name() const override;
    void rotation(int object, int channel, float time, kvr::GQuat& out) const override;
    void position(int object, int channel, float time, kvr::Vector3& out) const override;
    float length() const override { return 10000.0f; }

    const kvr::Matrix4& root() const { return root_; }
    const std::vector<kvr::Vector3>& positions() const { return positions_; }
    const std::vector<kvr::GQuat>& rotations() const { return rotations_; }

private:
    const AnimatableSet* set_ = nullptr;
    std::vector<kvr::Vector3> positions_;
    std::vector<kvr::GQuat> rotations_;
    kvr::Matrix4 root_;
};

}  // namespace animation
