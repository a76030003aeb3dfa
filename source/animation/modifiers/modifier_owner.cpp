#include "animation/modifiers/modifier_owner.h"

#include <utility>
#include <vector>

#include "animation/animatable_set.h"
#include "animation/snapshot_animation.h"
#include "animation/state_machine_instance.h"
#include "scene/object_3d.h"

namespace animation {

ModifierOwner* owner_of(const StateMachineInstance& instance) {
    return dynamic_cast<ModifierOwner*>(instance.owner());
}

bool ModifierOwner::capture_snapshot(SnapshotAnimation& snapshot, const AnimatableSet& set) {
    const kvr::Matrix4 reference = frame();
    kvr::Matrix4 inverse = reference;
    inverse.invert();
    std::vector<kvr::Vector3> positions;
    std::vector<kvr::GQuat> rotations;
    positions.reserve(set.bones().size());
    rotations.reserve(set.bones().size());
    for (const AnimatableSet::Bone& bone : set.bones()) {
        const kvr::Object3D* found = object(bone.name);
        if (found == nullptr) {
            // The identity rotation goes with the zero position.
            positions.emplace_back();
            rotations.emplace_back();
            continue;
        }
        const kvr::Matrix4 m =
            bone.root ? kvr::Matrix4::multiply(found->world_transform(), inverse) : found->local_transform();
        kvr::GQuat rotation;
        rotation.set_from_matrix(m);
        positions.push_back({m.m[3][0], m.m[3][1], m.m[3][2]});
        rotations.push_back(rotation);
    }
    snapshot.capture(&set, reference, std::move(positions), std::move(rotations));
    return true;
}

}  // namespace animation
