#include "animation/modifiers/body_modifiers.h"

#include <algorithm>
#include <string>

#include "animation/animatable_set.h"
#include "animation/modifiers/modifier_owner.h"
#include "animation/sets/animation_database.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

namespace {


// The unit's chain down to the object of that name; empty without one.
BoneChain chain_to(const ModifierOwner* owner, idstring name, const AnimatableSet* set) {
    kvr::Object3D* end = owner != nullptr && name != idstring() ? owner->object(name) : nullptr;
    return BoneChain(owner, end, animatables_or_none(set));
}

int alias_of(const AnimatableSet* set, idstring name) {
    return set != nullptr && name != idstring() ? set->alias_index(name) : -1;
}

// Rows 0 to 2 times the rotation; the translation stays.
void rotate_in_place(kvr::Matrix4& world, const kvr::Matrix4& rotation) {
    for (int axis = 0; axis < 3; ++axis) set_row(world, axis, kvr::Vector3::transform(row(world, axis), rotation));
}

}  // namespace

// --- Shoulder -----------------------------------------------------------------

void ShoulderModifier::read(const kvr::XMLNode& element) {
    Modifier::read(element);
    element.read_id(bone_1, interned<"bone_1">());
    element.read_id(bone_2, interned<"bone_2">());
    bone_1_index = alias_of(animatable_set(), bone_1);
    bone_2_index = alias_of(animatable_set(), bone_2);
}

std::unique_ptr<ModifierInstance> ShoulderModifier::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<ShoulderModifierInstance>(*this, owner);
}

ShoulderModifierInstance::ShoulderModifierInstance(const ShoulderModifier& modifier, StateMachineInstance& owner)
    : Class(modifier),
      definition_(&modifier),
      chain_1_(chain_to(owner_of(owner), modifier.bone_1, modifier.animatable_set())),
      chain_2_(chain_to(owner_of(owner), modifier.bone_2, modifier.animatable_set())) {}

void ShoulderModifierInstance::set_rotation(float degrees_of_turn) { rotation_ = degrees_of_turn * radians_per_degree; }

void ShoulderModifierInstance::apply(Pose& pose) {
    if (chain_1_.empty() || chain_2_.empty()) return;
    chain_1_.read_pose(pose);
    chain_1_.update_worlds();
    chain_2_.read_pose(pose);
    chain_2_.update_worlds();
    kvr::Matrix4& end_1 = chain_1_.world(chain_1_.end());
    kvr::Matrix4& end_2 = chain_2_.world(chain_2_.end());
    const kvr::Vector3 axis = (translation(end_2) - translation(end_1)).normalized();
    const kvr::Matrix4 turn = kvr::GQuat::from_axis_angle(axis, rotation_ * weight()).to_matrix();
    rotate_in_place(end_1, turn);
    rotate_in_place(end_2, turn);
    chain_1_.update_locals();
    chain_2_.update_locals();
    for (const auto& [chain, index] : {std::pair{&chain_1_, definition_->bone_1_index},
                                       std::pair{&chain_2_, definition_->bone_2_index}}) {
        if (index < 0 || static_cast<std::size_t>(index) >= pose.size()) continue;
        PoseEntry& entry = pose[static_cast<std::size_t>(index)];
        const kvr::Matrix4& local = chain->bone(chain->end()).local;
        entry.rotation.set_from_matrix(local);
        entry.position = translation(local);
        entry.set = true;
    }
}

// --- Group --------------------------------------------------------------------

void GroupModifier::read(const kvr::XMLNode& element) {
    Modifier::read(element);
    const AnimationDatabase& database = AnimationDatabase::instance();
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != interned<"modifier">()) continue;
        idstring name;
        child->read_id(name, interned<"name">());
        // Only modifiers filed before the group are found, so groups never
        // name each other in a ring; but each names earlier ones as often
        // as it likes, and every naming makes instances of its own.
        const Modifier* member = database.modifier(animatable_set(), name);
        if (member == nullptr) {
            // The group itself, or one filed later, is none: no ring forms.
            kvr::warn_data_value("AnimationDatabase", *child, interned<"name">(),
                                 "names no modifier of the set filed before the group; it adds no member");
            continue;
        }
        const auto* group = dynamic_cast<const GroupModifier*>(member);
        const std::int64_t made = group != nullptr ? group->instances : 1;
        const std::int32_t nesting = group != nullptr ? group->depth + 1 : 1;
        if (nesting > max_depth) {
            kvr::warn_data_value("AnimationDatabase", *child, interned<"name">(),
                                 "would nest groups deeper than " + std::to_string(max_depth) +
                                     " levels; it is left out of the group");
            continue;
        }
        if (instances + made > max_instances) {
            kvr::warn_data_value("AnimationDatabase", *child, interned<"name">(),
                                 "would make the group more than " + std::to_string(max_instances) +
                                     " instances; it is left out of the group");
            continue;
        }
        members.push_back(member);
        instances += made;
        depth = std::max(depth, nesting);
    }
}

std::unique_ptr<ModifierInstance> GroupModifier::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<GroupModifierInstance>(*this, owner);
}

GroupModifierInstance::GroupModifierInstance(const GroupModifier& modifier, StateMachineInstance& owner)
    : ModifierInstance(modifier) {
    for (const Modifier* member : modifier.members) members_.push_back(member->create_instance(owner));
}

void GroupModifierInstance::fade_in() {
    ModifierInstance::fade_in();
    for (auto& member : members_) member->fade_in();
}

void GroupModifierInstance::fade_out() {
    ModifierInstance::fade_out();
    for (auto& member : members_) member->fade_out();
}

bool GroupModifierInstance::is_finished() const {
    for (const auto& member : members_) {
        if (!member->is_finished()) return false;
    }
    return true;
}

void GroupModifierInstance::advance(float dt) {
    for (auto& member : members_) member->advance(dt);
}

void GroupModifierInstance::prepare(Pose& pose) {
    for (auto& member : members_) member->prepare(pose);
}

void GroupModifierInstance::apply(Pose& pose) {
    for (auto& member : members_) member->apply(pose);
}

// --- Displacement -------------------------------------------------------------

void DisplacementModifier::read(const kvr::XMLNode& element) {
    Modifier::read(element);
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element || child->name_id() != interned<"bone">()) continue;
        Bone& bone = bones.emplace_back();
        child->read_id(bone.name, interned<"name">());
        bone.index = alias_of(animatable_set(), bone.name);
        kvr::read_finite_float(*child, bone.ratio, interned<"ratio">(), "Animation");
    }
}

std::unique_ptr<ModifierInstance> DisplacementModifier::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<DisplacementModifierInstance>(*this, owner);
}

DisplacementModifierInstance::DisplacementModifierInstance(const DisplacementModifier& modifier,
                                                           StateMachineInstance& owner)
    : Class(modifier) {
    if (modifier.bones.empty()) return;
    chain_ = chain_to(owner_of(owner), modifier.bones.back().name, modifier.animatable_set());
    for (const DisplacementModifier::Bone& bone : modifier.bones) {
        const int link = chain_.bone_of_channel(bone.index);
        if (link >= 0) links_.push_back({link, bone.index, bone.ratio});
    }
}

void DisplacementModifierInstance::apply(Pose& pose) {
    if (displacement_ == kvr::Vector3{} || links_.empty()) return;
    chain_.read_pose(pose);
    chain_.update_worlds();
    for (const Link& link : links_) {
        kvr::Matrix4& world = chain_.world(link.link);
        set_row(world, 3, translation(world) + displacement_ * (link.ratio * weight()));
    }
    chain_.update_locals();
    // A displacement so vast that a place leaves the float range would put
    // infinite and NaN places into the pose: the pose stays as it was.
    for (const Link& link : links_) {
        if (!kvr::Matrix4::is_finite(chain_.bone(link.link).local)) return;
    }
    for (const Link& link : links_) chain_.write_pose(link.link, pose, true);
}

}  // namespace animation
