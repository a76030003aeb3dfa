// Where the IK modifier's targets come from: a positioner gives the target
// position, a rotator the target rotation.
//
// Each is a definition read from the "position" or "rotation" child of an
// "ik" modifier (its "type": "script", "lock" or "animation") and an
// instance made per IK modifier instance:
// - script sources hold what scripts set (set_target_position,
//   set_target_rotation, set_target_x / _y / _z);
// - lock sources follow a scene object with an offset in its own axes (its
//   scale removed), through a bone chain when the object belongs to the
//   unit's animated skeleton, so that they see this frame's pose; scripts
//   may lock them to another object (set_object);
// - animation sources copy an animated object of the unit as the pose put
//   it this frame, before any modifier applied.
// A rotator given an axis turns the end only so that that axis of it points
// along the direction (by at most 90 degrees, the arcsine of the cross
// product; opposite directions are left alone).
//
// Sources that have nothing to follow (an unknown object name, a locked
// object that was destroyed) give no target. Definitions belong to their
// IK modifier, instances to their IK modifier instance. Main thread only.
#pragma once

#include <memory>

#include "animation/modifier.h"
#include "animation/modifiers/bone_chain.h"
#include "script/script_value.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {
class Object3D;
class XMLNode;
}  // namespace kvr

namespace animation {

class AnimatableSet;
class ModifierOwner;
class StateMachineInstance;

class IKPositionerInstance {
public:
    virtual ~IKPositionerInstance() = default;
    virtual void prepare(const Pose& /*pose*/) {}
    // False when the source gives no target this frame (out untouched).
    virtual bool target_position(kvr::Vector3& out, const Pose& pose, const kvr::Vector3& current) = 0;
    virtual void set_position(const kvr::Vector3& /*position*/) {}
    virtual void set_object(kvr::Object3D* /*object*/) {}
};

class IKRotatorInstance {
public:
    virtual ~IKRotatorInstance() = default;
    virtual void prepare(const Pose& /*pose*/) {}
    // q comes in as the end's current world rotation and goes out as the
    // target; false (q untouched) when the source gives none this frame.
    virtual bool target_rotation(const Pose& pose, kvr::GQuat& q) = 0;
    virtual void set_rotation(const kvr::GQuat& /*rotation*/) {}
    // Axis 0 x, 1 y, 2 z.
    virtual void set_axis(int /*axis*/, const kvr::Vector3& /*direction*/) {}
    virtual void set_object(kvr::Object3D* /*object*/) {}
};

class IKPositioner {
public:
    explicit IKPositioner(const AnimatableSet* set) : set_(set) {}
    IKPositioner(const IKPositioner&) = delete;
    IKPositioner& operator=(const IKPositioner&) = delete;
    virtual ~IKPositioner() = default;

    virtual void read(const kvr::XMLNode& /*element*/) {}
    virtual std::unique_ptr<IKPositionerInstance> create_instance(StateMachineInstance& owner) const = 0;

protected:
    const AnimatableSet* set_;
};

class IKRotator {
public:
    explicit IKRotator(const AnimatableSet* set) : set_(set) {}
    IKRotator(const IKRotator&) = delete;
    IKRotator& operator=(const IKRotator&) = delete;
    virtual ~IKRotator() = default;

    virtual void read(const kvr::XMLNode& /*element*/) {}
    virtual std::unique_ptr<IKRotatorInstance> create_instance(StateMachineInstance& owner) const = 0;

protected:
    const AnimatableSet* set_;
};

class ScriptPositioner final : public IKPositioner {
public:
    using IKPositioner::IKPositioner;
    std::unique_ptr<IKPositionerInstance> create_instance(StateMachineInstance& owner) const override;
};

// "relative" (object name) and "offset" ("%f %f %f").
class LockPositioner final : public IKPositioner {
public:
    using IKPositioner::IKPositioner;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<IKPositionerInstance> create_instance(StateMachineInstance& owner) const override;

    idstring relative;
    kvr::Vector3 offset;
};

// "target" (object name).
class AnimationPositioner final : public IKPositioner {
public:
    using IKPositioner::IKPositioner;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<IKPositionerInstance> create_instance(StateMachineInstance& owner) const override;

    idstring target;
};

class ScriptRotator final : public IKRotator {
public:
    using IKRotator::IKRotator;
    std::unique_ptr<IKRotatorInstance> create_instance(StateMachineInstance& owner) const override;
};

// "relative" (object name) and "rot1" to "rot3" (axis x y z and degrees),
// multiplied in that order.
class LockRotator final : public IKRotator {
public:
    using IKRotator::IKRotator;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<IKRotatorInstance> create_instance(StateMachineInstance& owner) const override;

    idstring relative;
    kvr::GQuat rotation;
};

// "target" (object name) and "axis" ("x", "y", "z"; -1 for none).
class AnimationRotator final : public IKRotator {
public:
    using IKRotator::IKRotator;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<IKRotatorInstance> create_instance(StateMachineInstance& owner) const override;

    idstring target;
    int axis = -1;
};

// The source of the element's "type" for the set, read; null for another
// or no type.
std::unique_ptr<IKPositioner> read_positioner(const AnimatableSet* set, const kvr::XMLNode& element);
std::unique_ptr<IKRotator> read_rotator(const AnimatableSet* set, const kvr::XMLNode& element);

// Turns q so that its row `axis` points along the unit direction t (see
// the header's comment).
void align_axis(kvr::GQuat& q, int axis, const kvr::Vector3& t);

}  // namespace animation
