#include "scene/model/scene_model_animator.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "animation/animatable.h"
#include "animation/animatable_set.h"
#include "animation/sets/animation_database.h"
#include "animation/sets/animation_set.h"
#include "scene/model/scene_model.h"
#include "scene/model/scene_model_definition.h"
#include "scene/object_3d.h"
#include "xml/data_mistakes.h"

namespace animation {

namespace {

// An animation set without an animatable set animates nothing.
const AnimatableSet& animatables_of(const AnimationSet& set) {
    static const AnimatableSet none;
    return set.animatable_set() != nullptr ? *set.animatable_set() : none;
}

}  // namespace

// --- Blended controllers ------------------------------------------------------

bool BlendedController::pose_set() const { return mixer_->pose()[static_cast<std::size_t>(bone_)].set; }

void BlendedVector3Controller::evaluate(const float& /*time*/, kvr::Vector3* out) const {
    if (pose_set()) *out = mixer()->channel_position(bone());
}

std::ostream& BlendedVector3Controller::write_text(std::ostream& out) const { return out << "0x0623bea6"; }

void BlendedRotationController::evaluate(const float& /*time*/, kvr::GQuat* out) const {
    if (pose_set()) *out = mixer()->channel_rotation(bone());
}

void BlendedRotationController::evaluate_matrix(const float& /*time*/, kvr::Matrix4* out) const {
    if (pose_set()) *out = mixer()->channel_rotation(bone()).to_matrix();
}

std::ostream& BlendedRotationController::write_text(std::ostream& out) const { return out << "0xb91080e4"; }

// --- Scene-model animator -----------------------------------------------------

SceneModelAnimator::SceneModelAnimator(AnimationSet& set, kvr::SceneModel& model)
    : Animator(set), animatables_(animatables_of(set)), model_(&model) {
    say_bones_without_objects();
    bind_all();
}

void SceneModelAnimator::say_bones_without_objects() const {
    std::vector<std::string> names;
    for (const kvr::Object3D* object : model_->objects())
        if (object != nullptr) names.push_back(object->name().text());
    const std::vector<std::string_view> known(names.begin(), names.end());
    const kvr::SceneModelDefinition* const definition = model_->definition();
    const std::string file = definition != nullptr ? definition->model_file : std::string();
    for (int bone = 0; bone < animatables_.bone_count(); ++bone) {
        const AnimatableSet::Bone& named = animatables_.bones()[static_cast<std::size_t>(bone)];
        if (named.name.empty() || object_of(bone) != nullptr) continue;
        // Once a line: every spawn of the model binds its bones again.
        kvr::warn_data_place_once("Animation", named.place,
                                  "names no object of the model" +
                                      (file.empty() ? std::string() : " " + file) +
                                      "; the bone is not animated",
                                  known);
    }
}

// Also while unbound: bones bound by alias meanwhile hold controllers that
// nothing else frees and that point at this mixer.
SceneModelAnimator::~SceneModelAnimator() { unbind_every_bone(); }

kvr::Object3D* SceneModelAnimator::object_of(int bone) const {
    return model_->object_by_name(animatables_.bones()[static_cast<std::size_t>(bone)].name);
}

void SceneModelAnimator::bind(int bone) {
    kvr::Object3D* object = object_of(bone);
    // An object with a position controller of its own is not the mixer's.
    if (object == nullptr || object->controller(kvr::channel_number::position) != nullptr) return;
    if (bone == animatables_.alignment_index()) {
        root_object_ = object;
        root_channels_ = &object->channels();
    }
    object->set_controller(kvr::channel_number::position, new BlendedVector3Controller(mixer(), bone));
    object->set_controller(kvr::channel_number::rotation, new BlendedRotationController(mixer(), bone));
}

void SceneModelAnimator::unbind(int bone) {
    kvr::Object3D* object = object_of(bone);
    if (object == nullptr) return;
    kvr::Controller* position = object->controller(kvr::channel_number::position);
    if (position == nullptr || !position->is_kind_of(BlendedVector3Controller::class_id)) return;
    if (&object->channels() == root_channels_) root_channels_ = nullptr;
    delete position;
    delete object->controller(kvr::channel_number::rotation);
    object->set_controller(kvr::channel_number::position, nullptr);
    object->set_controller(kvr::channel_number::rotation, nullptr);
}

int SceneModelAnimator::bind_all() {
    if (bound_) return 0;
    for (int bone = 0; bone < animatables_.bone_count(); ++bone) bind(bone);
    bound_ = true;
    return animatables_.bone_count();
}

int SceneModelAnimator::unbind_all() {
    // Unbound, bones bound by alias since still go: "all off" leaves none
    // writing the pose they froze at. The answer stays 0, nothing flipped.
    unbind_every_bone();
    if (!bound_) return 0;
    bound_ = false;
    return animatables_.bone_count();
}

void SceneModelAnimator::unbind_every_bone() {
    for (int bone = 0; bone < animatables_.bone_count(); ++bone) unbind(bone);
}

void SceneModelAnimator::bind_alias(idstring alias) {
    for (int bone : animatables_.alias_indices(alias)) bind(bone);
}

void SceneModelAnimator::unbind_alias(idstring alias) {
    for (int bone : animatables_.alias_indices(alias)) unbind(bone);
}

void SceneModelAnimator::update(float dt) {
    updated_ = true;
    if (bound_) mixer().update(dt);
}

void SceneModelAnimator::bank_time(float time) {
    if (bound_) mixer().bank_time(time);
}

bool SceneModelAnimator::animates_root() {
    // Bound root channels imply the alignment bone.
    return root_channels_ != nullptr &&
           mixer().pose()[static_cast<std::size_t>(animatables_.alignment_index())].set;
}

kvr::Vector3 SceneModelAnimator::root_position() {
    // Also after the first update while no playing animation poses the root:
    // the root object's own place is where the unit was spawned, and a unit
    // placing its root by this answer would be taken back there each frame.
    if (!updated_ || (root_channels_ != nullptr && !animates_root())) {
        mixer().refresh_root();
        const kvr::Matrix4& root = mixer().root_transform();
        return {root.m[3][0], root.m[3][1], root.m[3][2]};
    }
    if (root_object_ == nullptr) return {};
    kvr::Vector3 position = root_object_->local_position();
    if (root_channels_ != nullptr)
        root_object_->evaluate_vector3_channel(kvr::channel_number::position, &position);
    return position;
}

kvr::GQuat SceneModelAnimator::root_rotation() {
    // As root_position, from the mixer's root while nothing poses the root.
    if (!updated_ || (root_channels_ != nullptr && !animates_root())) {
        mixer().refresh_root();
        kvr::GQuat rotation;
        rotation.set_from_rotation_matrix(mixer().root_transform());
        return rotation;
    }
    if (root_object_ == nullptr) return {};
    kvr::GQuat rotation = root_object_->world_rotation();
    if (root_channels_ != nullptr)
        root_object_->evaluate_rotation_channel(kvr::channel_number::rotation, &rotation);
    return rotation;
}

void SceneModelAnimator::update_enabled_objects() {
    for (int bone = 0; bone < animatables_.bone_count(); ++bone) {
        mixer().set_channel_enabled(
            bone, model_->in_current_level(animatables_.bones()[static_cast<std::size_t>(bone)].name));
    }
}

}  // namespace animation

// --- The scene model's side ---------------------------------------------------

namespace kvr {

void SceneModel::create_animator(const Matrix4& root_transform) {
    if (definition_->animation_set.empty()) return;
    animation::AnimationSet* set =
        animation::AnimationDatabase::instance().animation_set(definition_->animation_set);
    if (set == nullptr) return;
    // The earlier animator's controllers leave the objects before the new one binds.
    animator_.reset();
    animator_ = std::make_unique<animation::SceneModelAnimator>(*set, *this);
    animator_->mixer().set_root_transform(root_transform);
}

void SceneModel::set_animations_enabled(bool on) {
    if (!animator_) return;
    if (on) {
        animator_->bind_all();
    } else {
        animator_->unbind_all();
    }
    refresh_active();
}

void SceneModel::set_animatable_enabled(script::idstring name, bool on) {
    if (!animator_) return;
    if (on) {
        animator_->bind_alias(name);
    } else {
        animator_->unbind_alias(name);
    }
}

}  // namespace kvr
