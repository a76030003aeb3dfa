#include "animation/snapshot_animation.h"

#include <cstddef>
#include <utility>

#include "script/interned_name.h"

namespace animation {

void SnapshotAnimation::capture(const AnimatableSet* set, const kvr::Matrix4& root,
                                std::vector<kvr::Vector3> positions, std::vector<kvr::GQuat> rotations) {
    set_ = set;
    root_ = root;
    positions_ = std::move(positions);
    rotations_ = std::move(rotations);
}

idstring SnapshotAnimation::name() const { return kvr::script::interned<"<snapshot>">(); }

void SnapshotAnimation::rotation(int object, int /*channel*/, float /*time*/, kvr::GQuat& out) const {
    if (object >= 0 && static_cast<std::size_t>(object) < rotations_.size()) {
        out = rotations_[static_cast<std::size_t>(object)];
    }
}

void SnapshotAnimation::position(int object, int /*channel*/, float /*time*/, kvr::Vector3& out) const {
    if (object >= 0 && static_cast<std::size_t>(object) < positions_.size()) {
        out = positions_[static_cast<std::size_t>(object)];
    }
}

}  // namespace animation
