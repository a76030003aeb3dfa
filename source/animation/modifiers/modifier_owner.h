// What the modifiers ask of the unit whose state machine plays them.
//
// The units library implements it for units and hands it to the state
// machine instance as its owner (unit_trigger.h); a modifier instance finds
// it there with owner_of. An instance whose machine has another owner, or
// none, has no unit: its chains run up to the topmost ancestor of their end
// object, it finds no objects by name, and it changes nothing that needs
// the unit.
//
// The owner also captures snapshots (capture_snapshot): each channel of the
// set takes the unit's object of its name, in the unit's frame for
// channels held relative to the unit. Main thread only.
#pragma once

#include <cstdint>

#include "animation/unit_trigger.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {
class Object3D;
}  // namespace kvr

namespace animation {

class DropModifierInstance;
class StateMachineInstance;

class ModifierOwner : public StateMachineOwner {
public:
    // The unit's scene-model object of that name; null when it has none.
    virtual kvr::Object3D* object(idstring name) const = 0;
    // The unit's position (its own while it owns its transform, else its
    // root object's local position).
    virtual kvr::Vector3 position() const = 0;
    // The unit's current rotation with the position chosen by the same rule:
    // the frame that snapshots hold relative channels in.
    virtual kvr::Matrix4 frame() const = 0;
    // Steps without ground contact; not 0 while the unit is in the air.
    virtual std::int32_t airborne() const = 0;

    bool capture_snapshot(SnapshotAnimation& snapshot, const AnimatableSet& set) override;

    // The unit's active drop modifier instance, which the stand modifiers
    // read their ground from; the drop instance sets it at each apply and
    // clears it when it goes.
    DropModifierInstance* drop = nullptr;
};

// The instance's owner as a modifier owner; null when it has another or
// none.
ModifierOwner* owner_of(const StateMachineInstance& instance);

}  // namespace animation
