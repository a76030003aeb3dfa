// A bone chain: the run of scene objects from one end object up through
// its parents, root first, on which a modifier corrects the blended pose.
//
// Each bone has a local matrix (relative to the previous bone, or for the
// first bone to its object's parent), a world matrix and the channel of the
// animatable set that drives it (-1 for none). A modifier reads the pose
// into the locals (read_pose), propagates them into world matrices
// (update_worlds), edits world matrices, derives the locals back
// (update_locals) and writes the bones it changed into the pose
// (write_pose). A flag remembers which side is current, so a second pass
// without new input does nothing.
//
// With an owner the chain stops at the first object that is not the
// unit's object of its own name; without one it runs to the topmost
// ancestor. A null end object gives an empty chain. The chain points at
// the scene objects without owning them; they outlive the modifier
// instance that owns the chain.
//
// Matrices are row-vector matrices (rows 0 to 2 the axes, row 3 the
// translation); the bones' offsets are always the identity here, so the
// world matrices are also the final ones. The passes walk the bones once
// each and allocate nothing. Main thread only.
#pragma once

#include <vector>

#include "animation/modifier.h"
#include "utility/math/math_types.h"

namespace kvr {
class Object3D;
}  // namespace kvr

namespace animation {

class AnimatableSet;
class ModifierOwner;

class BoneChain {
public:
    struct Bone {
        kvr::Matrix4 local;
        kvr::Matrix4 world;
        int channel = -1;
        kvr::Object3D* object = nullptr;
    };

    BoneChain() = default;
    BoneChain(const ModifierOwner* owner, kvr::Object3D* end, const AnimatableSet& set);

    // Locals from the pose's set entries, else from the objects.
    void read_pose(const Pose& pose);
    void update_worlds();
    void update_locals();
    // The bone's local matrix as its pose entry: rotation and position; the
    // entry's set flag is raised when mark_set.
    void write_pose(int bone, Pose& pose, bool mark_set) const;

    int size() const { return static_cast<int>(bones_.size()); }
    bool empty() const { return bones_.empty(); }
    int end() const { return size() - 1; }
    Bone& bone(int index) { return bones_[static_cast<std::size_t>(index)]; }
    const Bone& bone(int index) const { return bones_[static_cast<std::size_t>(index)]; }
    kvr::Matrix4& world(int index) { return bone(index).world; }
    // The bone that the channel drives; -1 when it drives none of the chain.
    int bone_of_channel(int channel) const;
    // Some bone has a channel.
    bool animated() const { return animated_; }

private:
    std::vector<int> channel_map_;
    std::vector<Bone> bones_;
    // 1: the locals are current; 0: the world matrices are.
    int state_ = 1;
    bool animated_ = false;
};

// The set, or an empty one for a modifier read without a set.
const AnimatableSet& animatables_or_none(const AnimatableSet* set);

// Degrees in the modifiers' XML and script arguments.
inline constexpr float radians_per_degree = 0.017453292f;

// The rotation of a matrix's rows 0 to 2, their scale removed.
kvr::GQuat rotation_of(const kvr::Matrix4& m);

// Rows of a matrix.
kvr::Vector3 row(const kvr::Matrix4& m, int r);
void set_row(kvr::Matrix4& m, int r, const kvr::Vector3& v);
inline kvr::Vector3 translation(const kvr::Matrix4& m) { return row(m, 3); }

}  // namespace animation
