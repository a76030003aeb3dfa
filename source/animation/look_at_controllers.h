// Controllers that read other scene objects instead of keys: two look-at
// rotations that turn an object towards (or away from) a target, and two
// alignment controllers that copy a target's world rotation or position.
//
// They refer to scene nodes through SceneObjectLink (scene_object_link.h):
// a node destroyed while a controller refers to it is noticed, and the
// reference then counts as empty (a look-at gives nothing, an alignment
// controller gives nothing). They report their targets (and the up object)
// as dependencies, so that the scene applies those first, and they take part
// in cloning: a clone's references are redirected to the cloned nodes (a
// reference outside the run throws the clone mapping's error).
//
// Look-at geometry, at evaluation: the object's position p is its local
// position taken through its parent's world transform P (identity at the
// root); d = p - the target's world position; dir = d / |d| (0 when |d| is
// below 0.0001). The rows of the result are the object's axes in world
// space; a result with a zero row becomes the identity (look direction
// along the up direction, no up direction); with a parent the result is
// multiplied by inverse(P), so that it is the local rotation that gives the
// object that world orientation (its row 3 then holds inverse(P)'s
// translation, column 3 is 0, 0, 0, 1).
//
// LookAtRotationController: row 2 = dir (z points away from the target),
// right = normalised(up x dir), u2 = dir x right, and the roll (radians,
// from an optional float controller) turns them: row 0 = cos right +
// sin u2, row 1 = cos u2 - sin right. up is (0, 0, 1) until set_up; it is
// not stored.
//
// LookAtConstrRotationController: `axes` bits 0-1 the up source (0-2: that
// row of up_object's world transform, or without up_object the world axis;
// 3: none), bits 2-3 the object's look axis (3: none, the identity), bit 4
// set: the look axis points from the target to the object, else towards
// the target; bits 5-6 the object's up axis (when it names the look axis
// or is 3: y for look axis x, z for y, y for z); bit 7 set: the up axis
// leans away from the up direction. The third axis is normalised from the
// look axis and the up direction, the up axis completes a right-handed
// basis.
//
// A target that sits on the object (|d| below 0.0001, where the look
// direction is undefined) or a result that is not finite does not replace
// the rotation: the controller gives the last rotation it computed, or
// nothing when it has none yet. A look-at without target or object gives
// nothing.
//
// Records, after the name: LookAtRotationController the reference ids of
// roll, target and object; LookAtConstrRotationController `axes` (u32),
// then the ids of target, object and up object (0 for none; an id that
// names no scene node leaves the reference empty). The alignment
// controllers store nothing more (not their target) and have no class id
// of their own: they answer as their kind, and archives cannot make them.
//
// Main thread only. Loading fails with the archive's range error; saving a
// reference to an object outside the saved set fails with
// UnkownReferenceError (a destroyed target is saved as none).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "animation/controller.h"
#include "animation/rotation_controllers.h"
#include "animation/scene_object_link.h"
#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr {

class Animatable;

// The rotation a look-at controller gave last, for the moments when it
// cannot compute one.
struct LastLookAt {
    Matrix4 rotation;
    bool valid = false;
};

class LookAtRotationController : public Class<LookAtRotationController, RotationController> {
public:
    static constexpr std::uint32_t class_id = 0x22126dc0;

    // The roll controller's; 0 without one.
    float start_time() const override;
    float end_time() const override;
    void evaluate(const float& time, GQuat* out) const override;
    void evaluate_matrix(const float& time, Matrix4* out) const override;
    // The target, also when there is none (null).
    void add_dependencies(std::vector<Animatable*>& update_order) const override;
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return 32; }

    // Roll, target and object.
    void add_clone_dependencies(CloneSet& set) override;
    // Same name, roll, target, object and up.
    Clonable* clone() const override;
    void patch_references(CloneMapping& mapping) override;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    FloatController* roll() const { return roll_; }
    Animatable* target() const { return target_.get(); }
    Animatable* object() const { return object_.get(); }
    const Vector3& up() const { return up_; }
    // The camera director sets the up vector of the camera it places.
    void set_up(const Vector3& up) { up_ = up; }

private:
    bool compute(const float& time, Matrix4& out) const;

    FloatController* roll_ = nullptr;
    SceneObjectLink target_;
    SceneObjectLink object_;
    Vector3 up_{0.0f, 0.0f, 1.0f};
    mutable LastLookAt last_;
};

class LookAtConstrRotationController : public Class<LookAtConstrRotationController, RotationController> {
public:
    static constexpr std::uint32_t class_id = 0x679d695b;

    void evaluate(const float& time, GQuat* out) const override;
    void evaluate_matrix(const float& time, Matrix4* out) const override;
    // The target (also when there is none), then the up object when there
    // is one.
    void add_dependencies(std::vector<Animatable*>& update_order) const override;
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return 24; }

    // Target, object and up object.
    void add_clone_dependencies(CloneSet& set) override;
    // Same name, axes and references.
    Clonable* clone() const override;
    void patch_references(CloneMapping& mapping) override;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    std::uint32_t axes() const { return axes_; }
    Animatable* target() const { return target_.get(); }
    Animatable* object() const { return object_.get(); }
    Animatable* up_object() const { return up_object_.get(); }

private:
    bool compute(Matrix4& out) const;

    std::uint32_t axes_ = 0;
    SceneObjectLink target_;
    SceneObjectLink object_;
    SceneObjectLink up_object_;
    mutable LastLookAt last_;
};

// The target's world rotation; evaluate_matrix gives its whole world
// transform, translation included.
class Object3DAlignRotationController : public RotationController {
public:
    // Throws std::invalid_argument "[Controller] The target of an alignment
    // controller must be a scene node" for anything else.
    explicit Object3DAlignRotationController(Animatable& target);

    void evaluate(const float& time, GQuat* out) const override;
    void evaluate_matrix(const float& time, Matrix4* out) const override;
    void add_dependencies(std::vector<Animatable*>& update_order) const override;
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return 12; }

    void add_clone_dependencies(CloneSet& set) override;
    // Same name and target.
    Clonable* clone() const override;
    void patch_references(CloneMapping& mapping) override;

    Animatable* target() const { return target_.get(); }

private:
    SceneObjectLink target_;
};

// The target's world position.
class Object3DAlignVector3Controller : public Vector3Controller {
public:
    // Throws as Object3DAlignRotationController's.
    explicit Object3DAlignVector3Controller(Animatable& target);

    void evaluate(const float& time, Vector3* out) const override;
    void add_dependencies(std::vector<Animatable*>& update_order) const override;
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return 12; }

    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override;
    void patch_references(CloneMapping& mapping) override;

    Animatable* target() const { return target_.get(); }

private:
    SceneObjectLink target_;
};

}  // namespace kvr
