#include "animation/modifiers/ik_modifier.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "animation/animatable_set.h"
#include "animation/modifiers/modifier_owner.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "script/script_warning.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

namespace {

constexpr float tolerance = 0.00001f;

// A chain settles in a handful of passes; more only cost time, and a stray
// number would stall every frame the modifier runs.
constexpr std::int32_t max_iterations = 100;

bool near_zero(const kvr::Vector3& v) {
    return std::fabs(v.x) <= tolerance && std::fabs(v.y) <= tolerance && std::fabs(v.z) <= tolerance;
}

kvr::GQuat inverse(kvr::GQuat q) {
    q.invert();
    return q;
}

// The share of what is left that a bone takes at iteration k of n: with
// weight 1 the remaining error is spread evenly. When the weight leaves no
// iterations ahead, the rest is taken whole instead of dividing by zero.
float share(float weight, int n, int k) {
    const float ahead = static_cast<float>(n) - static_cast<float>(k) * weight;
    return ahead > 0.0f ? weight / ahead : 1.0f;
}

IKBone read_bone(const kvr::XMLNode& element, const AnimatableSet* set, std::int32_t iterations) {
    IKBone bone;
    idstring name;
    element.read_id(name, interned<"name">());
    if (set != nullptr) bone.index = set->read_alias(element, interned<"name">());
    kvr::read_finite_float(element, bone.translate, interned<"translate">(), "Animation");
    kvr::read_finite_float(element, bone.rotate, interned<"rotate">(), "Animation");
    // Per iteration; without iterations the limits are never used.
    const float per = iterations > 0 ? static_cast<float>(iterations) : 1.0f;
    if (kvr::read_finite_float(element, bone.max_rotate, interned<"max_rotate">(), "Animation"))
        bone.max_rotate *= radians_per_degree / per;
    if (kvr::read_finite_float(element, bone.max_translate, interned<"max_translate">(), "Animation"))
        bone.max_translate /= per;
    // A limit bounds a size: the solver clamps to [-limit, limit], which a
    // negative limit would turn inside out.
    for (float* limit : {&bone.max_rotate, &bone.max_translate}) {
        if (*limit < 0.0f) {
            kvr::script::warn("IKModifier", "a negative limit on bone \"" + name.text() + "\" is taken as 0",
                              element.location_text());
            *limit = 0.0f;
        }
    }
    return bone;
}

}  // namespace

void IKModifier::read(const kvr::XMLNode& element) {
    Modifier::read(element);
    element.read_int(iterations, interned<"iterations">());
    if (iterations > max_iterations) {
        kvr::script::warn("IKModifier",
                          std::to_string(iterations) + " iterations asked, " + std::to_string(max_iterations) +
                              " are used",
                          element.location_text());
        iterations = max_iterations;
    }
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element) continue;
        const idstring kind = child->name_id();
        if (kind == interned<"target">()) {
            child->read_id(target, interned<"name">());
        } else if (kind == interned<"bone">()) {
            bones.push_back(read_bone(*child, animatable_set(), iterations));
        } else if (kind == interned<"position">()) {
            positioner = read_positioner(animatable_set(), *child);
        } else if (kind == interned<"rotation">()) {
            rotator = read_rotator(animatable_set(), *child);
        }
    }
}

std::unique_ptr<ModifierInstance> IKModifier::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<IKModifierInstance>(*this, owner);
}

IKModifierInstance::IKModifierInstance(const IKModifier& modifier, StateMachineInstance& owner)
    : Class(modifier), definition_(&modifier) {
    const ModifierOwner* unit = owner_of(owner);
    kvr::Object3D* end = unit != nullptr ? unit->object(modifier.target) : nullptr;
    chain_ = BoneChain(unit, end, animatables_or_none(modifier.animatable_set()));
    bones_.assign(static_cast<std::size_t>(chain_.size()), IKBone{});
    for (const IKBone& bone : modifier.bones) {
        const int link = chain_.bone_of_channel(bone.index);
        if (link >= 0) bones_[static_cast<std::size_t>(link)] = bone;
    }
    for (int link = 0; link < chain_.size(); ++link) {
        IKBone& entry = bones_[static_cast<std::size_t>(link)];
        if (entry.index == -1) entry.index = chain_.bone(link).channel;
    }
    if (modifier.positioner) positioner_ = modifier.positioner->create_instance(owner);
    if (modifier.rotator) rotator_ = modifier.rotator->create_instance(owner);
}

void IKModifierInstance::prepare(Pose& pose) {
    if (positioner_) positioner_->prepare(pose);
    if (rotator_) rotator_->prepare(pose);
}

kvr::Vector3 IKModifierInstance::end_position() const {
    return translation(chain_.bone(chain_.end()).world);
}

void IKModifierInstance::apply(Pose& pose) {
    if (chain_.empty()) return;
    chain_.read_pose(pose);
    chain_.update_worlds();
    bool has_position = false;
    if (positioner_) {
        kvr::Vector3 target;
        has_position = positioner_->target_position(target, pose, end_position());
        if (has_position) solve_position(target);
    }
    bool has_rotation = false;
    if (rotator_) {
        kvr::GQuat target = rotation_of(chain_.bone(chain_.end()).world);
        has_rotation = rotator_->target_rotation(pose, target);
        if (has_rotation) {
            if (positioner_) {
                align_end_rotation(target);
            } else {
                solve_rotation(target);
            }
        }
    }
    if (!has_position && !has_rotation) return;
    chain_.update_locals();
    bool weighted = false;
    for (int link = 0; link < chain_.size(); ++link) {
        const IKBone& bone = bones_[static_cast<std::size_t>(link)];
        if (bone.index == -1) continue;
        weighted = weighted || bone.translate > 0.0f || bone.rotate > 0.0f;
        if (!weighted || static_cast<std::size_t>(bone.index) >= pose.size()) continue;
        PoseEntry& entry = pose[static_cast<std::size_t>(bone.index)];
        const kvr::Matrix4& local = chain_.bone(link).local;
        entry.rotation.set_from_matrix(local);
        entry.position = translation(local);
        entry.set = true;
    }
}

void IKModifierInstance::turn(int first, const kvr::Vector3& pivot, const kvr::GQuat& rotation) {
    const kvr::Matrix4 r = rotation.to_matrix();
    for (int link = first; link < chain_.size(); ++link) {
        kvr::Matrix4& world = chain_.world(link);
        for (int axis = 0; axis < 3; ++axis) set_row(world, axis, kvr::Vector3::transform(row(world, axis), r));
        set_row(world, 3, kvr::Vector3::transform(translation(world) - pivot, r) + pivot);
    }
}

void IKModifierInstance::solve_position(const kvr::Vector3& target) {
    const int n = definition_->iterations;
    const float w = weight();
    for (int k = 0; k < n; ++k) {
        for (int link = 0; link < chain_.size(); ++link) {
            const IKBone& bone = bones_[static_cast<std::size_t>(link)];
            if (bone.index == -1) continue;
            if (bone.translate > 0.0f) {
                kvr::Vector3 d = (target - end_position()) * share(bone.translate, n, k);
                if (d.length_squared() > bone.max_translate * bone.max_translate)
                    d = d.normalized() * bone.max_translate;
                d = d * w;
                for (int moved = link; moved < chain_.size(); ++moved) {
                    kvr::Matrix4& world = chain_.world(moved);
                    set_row(world, 3, translation(world) + d);
                }
            }
            if (bone.rotate > 0.0f) {
                const float f = share(bone.rotate, n, k);
                const kvr::Vector3 pivot = translation(chain_.bone(link).world);
                const kvr::Vector3 a = (end_position() - pivot).normalized();
                const kvr::Vector3 b = (target - pivot).normalized();
                if (near_zero(a - b) || near_zero(a) || near_zero(b)) continue;
                const kvr::Vector3 axis = kvr::Vector3::cross(a, b).normalized();
                const float angle = std::clamp(std::acos(std::clamp(kvr::Vector3::dot(a, b), -1.0f, 1.0f)),
                                               -bone.max_rotate, bone.max_rotate);
                turn(link, pivot, kvr::GQuat::slerp(kvr::GQuat{}, kvr::GQuat::from_axis_angle(axis, angle), f * w));
            }
        }
    }
}

void IKModifierInstance::solve_rotation(const kvr::GQuat& target) {
    const int n = definition_->iterations;
    const float w = weight();
    for (int k = 0; k < n; ++k) {
        for (int link = 0; link < chain_.size(); ++link) {
            const IKBone& bone = bones_[static_cast<std::size_t>(link)];
            if (bone.index == -1 || !(bone.rotate > 0.0f)) continue;
            const kvr::Vector3 pivot = translation(chain_.bone(link).world);
            const kvr::GQuat current = rotation_of(chain_.bone(chain_.end()).world);
            const float t = share(bone.rotate, n, k) * w;
            const kvr::GQuat goal = t == 1.0f ? target : kvr::GQuat::slerp(current, target, t);
            kvr::GQuat delta = kvr::GQuat::multiply(goal, inverse(current));
            // q and -q are one rotation; the one with w >= 0 turns the short
            // way, so that the limit does not flip the turn's direction.
            if (delta.w < 0.0f) delta = delta * -1.0f;
            kvr::Vector3 axis;
            float angle = 0.0f;
            delta.to_axis_angle(axis, angle);
            angle = std::clamp(angle, -bone.max_rotate, bone.max_rotate);
            turn(link, pivot, kvr::GQuat::from_axis_angle(axis, angle));
        }
    }
}

void IKModifierInstance::align_end_rotation(const kvr::GQuat& target) {
    int last = -1;
    for (int link = 0; link < chain_.size(); ++link) {
        if (bones_[static_cast<std::size_t>(link)].index != -1) last = link;
    }
    if (last == -1) return;
    const kvr::GQuat current = rotation_of(chain_.bone(chain_.end()).world);
    const float w = weight();
    const kvr::GQuat goal = w == 1.0f ? target : kvr::GQuat::slerp(current, target, w);
    turn(last, translation(chain_.bone(last).world), kvr::GQuat::multiply(goal, inverse(current)));
}

void IKModifierInstance::set_target_position(const kvr::Vector3& position) {
    if (positioner_) positioner_->set_position(position);
}

void IKModifierInstance::set_target_rotation(const kvr::GQuat& rotation) {
    if (rotator_) rotator_->set_rotation(rotation);
}

void IKModifierInstance::set_target_x(const kvr::Vector3& direction) {
    if (rotator_) rotator_->set_axis(0, direction);
}

void IKModifierInstance::set_target_y(const kvr::Vector3& direction) {
    if (rotator_) rotator_->set_axis(1, direction);
}

void IKModifierInstance::set_target_z(const kvr::Vector3& direction) {
    if (rotator_) rotator_->set_axis(2, direction);
}

void IKModifierInstance::set_object(kvr::Object3D* object) {
    if (positioner_) positioner_->set_object(object);
    if (rotator_) rotator_->set_object(object);
}

}  // namespace animation
