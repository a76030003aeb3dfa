#include "animation/modifiers/bone_chain.h"

#include <algorithm>

#include "animation/animatable_set.h"
#include "animation/modifiers/modifier_owner.h"
#include "scene/object_3d.h"

namespace animation {

const AnimatableSet& animatables_or_none(const AnimatableSet* set) {
    static const AnimatableSet* const none = new AnimatableSet;
    return set != nullptr ? *set : *none;
}

kvr::GQuat rotation_of(const kvr::Matrix4& m) {
    kvr::GQuat q;
    q.set_from_matrix(m);
    return q;
}

kvr::Vector3 row(const kvr::Matrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void set_row(kvr::Matrix4& m, int r, const kvr::Vector3& v) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
}

BoneChain::BoneChain(const ModifierOwner* owner, kvr::Object3D* end, const AnimatableSet& set) {
    std::vector<Bone> reversed;
    for (kvr::Object3D* object = end; object != nullptr; object = object->parent()) {
        if (owner != nullptr && owner->object(object->name()) != object) break;
        Bone bone;
        bone.object = object;
        bone.channel = set.index_of(object->name());
        animated_ = animated_ || bone.channel >= 0;
        bone.local = object->local_transform();
        bone.world = object->world_transform();
        reversed.push_back(bone);
    }
    bones_.assign(reversed.rbegin(), reversed.rend());
    channel_map_.assign(static_cast<std::size_t>(set.bone_count()), -1);
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        if (bones_[i].channel >= 0) channel_map_[static_cast<std::size_t>(bones_[i].channel)] = static_cast<int>(i);
    }
}

int BoneChain::bone_of_channel(int channel) const {
    if (channel < 0 || static_cast<std::size_t>(channel) >= channel_map_.size()) return -1;
    return channel_map_[static_cast<std::size_t>(channel)];
}

void BoneChain::read_pose(const Pose& pose) {
    for (Bone& bone : bones_) {
        const auto channel = static_cast<std::size_t>(bone.channel);
        if (bone.channel >= 0 && channel < pose.size() && pose[channel].set) {
            bone.local = kvr::Matrix4::from_rotation_translation(pose[channel].rotation, pose[channel].position);
        } else {
            bone.local = bone.object->local_transform();
        }
    }
    state_ = 1;
}

void BoneChain::update_worlds() {
    if (state_ == 0) return;
    const kvr::Matrix4* above = nullptr;
    if (!bones_.empty() && bones_.front().object->parent() != nullptr)
        above = &bones_.front().object->parent()->world_transform();
    for (Bone& bone : bones_) {
        bone.world = above != nullptr ? kvr::Matrix4::multiply(bone.local, *above) : bone.local;
        above = &bone.world;
    }
    state_ = 0;
}

void BoneChain::update_locals() {
    if (state_ == 1) return;
    kvr::Matrix4 inverse_above;
    bool has_above = false;
    if (!bones_.empty() && bones_.front().object->parent() != nullptr) {
        inverse_above = bones_.front().object->parent()->world_transform();
        inverse_above.invert();
        has_above = true;
    }
    for (Bone& bone : bones_) {
        bone.local = has_above ? kvr::Matrix4::multiply(bone.world, inverse_above) : bone.world;
        inverse_above = bone.world;
        inverse_above.invert();
        has_above = true;
    }
    state_ = 1;
}

void BoneChain::write_pose(int index, Pose& pose, bool mark_set) const {
    const Bone& written = bone(index);
    const auto channel = static_cast<std::size_t>(written.channel);
    if (written.channel < 0 || channel >= pose.size()) return;
    PoseEntry& entry = pose[channel];
    entry.rotation.set_from_matrix(written.local);
    entry.position = translation(written.local);
    if (mark_set) entry.set = true;
}

}  // namespace animation
