// The scene-model animator: an animator whose blended pose drives a scene
// model's objects.
//
// Binding puts a pair of blended controllers into the position and rotation
// channels of every model object named like a bone of the animatable set,
// so that the objects' ordinary channel evaluation reads the mixer's pose.
// An object that already has its own position controller keeps it and is
// not driven; names the model lacks are skipped. Unbinding removes only
// blended controllers, and only the animator makes or destroys them.
//
// The root transform (root_position / root_rotation) comes from the mixer's
// root matrix until the first update, afterwards from the alignment bone's
// object and its channels (root motion); bound root channels that no playing
// animation poses still answer the mixer's root matrix. Main thread only.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "animation/controller.h"
#include "animation/rotation_controllers.h"
#include "animation/sets/animator.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {
class Object3D;
class SceneModel;
struct AnimationChannels;
}  // namespace kvr

namespace animation {

class AnimatableSet;

// What both blended controllers hold: the mixer (not owned), the bone, and
// which value they give.
class BlendedController {
public:
    enum Value : int { position = 0, rotation = 1 };

    AnimationMixer* mixer() const { return mixer_; }
    int bone() const { return bone_; }
    Value value() const { return value_; }

protected:
    // Set once by the derived constructor; the object-model bases come first.
    void attach(AnimationMixer& mixer, int bone, Value value) {
        mixer_ = &mixer;
        bone_ = bone;
        value_ = value;
    }
    // True when this update's pose holds a value for the bone.
    bool pose_set() const;

private:
    AnimationMixer* mixer_ = nullptr;
    int bone_ = -1;
    Value value_ = position;
};

// Never archived: it exists only while its animator has it installed.
class BlendedVector3Controller
    : public kvr::Class<BlendedVector3Controller, kvr::Vector3Controller, BlendedController> {
public:
    static constexpr std::uint32_t class_id = 0x0623bea6;
    static constexpr bool archived = false;

    BlendedVector3Controller(AnimationMixer& mixer, int bone) { attach(mixer, bone, position); }

    // The bone's blended position; out untouched while the pose has none.
    void evaluate(const float& time, kvr::Vector3* out) const override;
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return 20; }
};

class BlendedRotationController
    : public kvr::Class<BlendedRotationController, kvr::RotationController, BlendedController> {
public:
    static constexpr std::uint32_t class_id = 0xb91080e4;
    static constexpr bool archived = false;

    BlendedRotationController(AnimationMixer& mixer, int bone) { attach(mixer, bone, rotation); }

    void evaluate(const float& time, kvr::GQuat* out) const override;
    void evaluate_matrix(const float& time, kvr::Matrix4* out) const override;
    std::ostream& write_text(std::ostream& out) const override;
    int memory_size() const override { return 20; }
};

class SceneModelAnimator : public Animator {
public:
    // Binds at once.
    SceneModelAnimator(AnimationSet& set, kvr::SceneModel& model);
    SceneModelAnimator(const SceneModelAnimator&) = delete;
    SceneModelAnimator& operator=(const SceneModelAnimator&) = delete;
    ~SceneModelAnimator() override;

    // 0 when already in that state, else the bone count. unbind_all also
    // takes back, while unbound, the bones that bind_alias bound.
    int bind_all();
    int unbind_all();
    // The bones of the alias only; the bound flag is neither read nor changed.
    void bind_alias(idstring alias);
    void unbind_alias(idstring alias);
    bool bound() const { return bound_; }
    bool updated() const { return updated_; }

    // Advances the mixer only while bound.
    void update(float dt) override;
    // Banks only while bound.
    void bank_time(float time) override;

    // Until an update has posed the root object, the mixer's root
    // transform, which translate and rotate keep where the unit is.
    kvr::Vector3 root_position();
    kvr::GQuat root_rotation();
    // The mixer's pose drives the root object; otherwise its owner places it.
    bool animates_root();
    void translate(const kvr::Vector3& offset) { mixer().translate(offset); }
    void rotate(const kvr::GQuat& rotation) { mixer().rotate(rotation); }

    // Bones whose object the model's current level of detail does not show
    // are left out of the blend.
    void update_enabled_objects();

    kvr::Object3D* root_object() const { return root_object_; }

private:
    void bind(int bone);
    void unbind(int bone);
    // Every bone's blended controllers, whatever the bound flag says.
    void unbind_every_bone();
    kvr::Object3D* object_of(int bone) const;
    // Says each bone of the set that names no object of the model, at its
    // line in the animation file.
    void say_bones_without_objects() const;

    const AnimatableSet& animatables_;
    kvr::SceneModel* model_;
    kvr::Object3D* root_object_ = nullptr;
    const kvr::AnimationChannels* root_channels_ = nullptr;
    bool bound_ = false;
    bool updated_ = false;
};

}  // namespace animation
