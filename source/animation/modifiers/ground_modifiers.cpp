#include "animation/modifiers/ground_modifiers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "animation/animatable_set.h"
#include "animation/modifiers/modifier_owner.h"
#include "physics/slot_mask.h"
#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "utility/system/error.h"
#include "utility/text/number_reader.h"
#include "utility/text/slot_numbers.h"
#include "xml/data_mistakes.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

using kvr::script::interned;

namespace animation {

namespace {

constexpr kvr::NumberRange<float> non_negative{0.0f, std::numeric_limits<float>::max()};

// The animatable that an alias names; -1 without a set or a name.
int bone_index(const kvr::XMLNode& element, const AnimatableSet* set) {
    if (set == nullptr) return -1;
    return set->read_alias(element, interned<"name">());
}

kvr::Object3D* object_of(const ModifierOwner* owner, const AnimatableSet* set, int bone) {
    if (owner == nullptr || set == nullptr || bone < 0 || bone >= set->bone_count()) return nullptr;
    return owner->object(set->bones()[static_cast<std::size_t>(bone)].name);
}

void read_slots(const kvr::XMLNode& element, std::uint64_t& slots) {
    const std::string* text = element.find_parameter(interned<"slots">(), nullptr);
    if (text == nullptr) return;
    try {
        slots = kvr::parse_slot_numbers(*text, slots);
    } catch (const kvr::ErrorWithCStack& error) {
        // The slot reader knows the text only: said at the ray's place, and
        // the rays keep the slots they had, as the rest of the file is read.
        std::string_view reason = error.what();
        if (const auto end = reason.find("] "); reason.starts_with('[') && end != std::string_view::npos)
            reason.remove_prefix(end + 2);
        kvr::warn_data_value("SlotMask", element, interned<"slots">(),
                             "is refused: " + std::string(reason) + "; the rays keep their slots");
    }
}

}  // namespace

void FrameAxis::read(const kvr::XMLNode& element, idstring attribute) {
    const std::string* text = element.find_parameter(attribute, nullptr);
    if (text == nullptr || text->empty()) return;
    const bool negative = (*text)[0] == '-';
    const std::string letter = text->substr(negative ? 1 : 0);
    if (letter != "x" && letter != "y" && letter != "z") return;
    axis = letter[0] - 'x';
    sign = negative ? -1 : 1;
}

FrameAxis FrameAxis::third(const FrameAxis& a, const FrameAxis& b) {
    // Two equal axes would name no row (or row -1).
    if (a.axis == b.axis) return {(a.axis + 1) % 3, 1};
    return {6 / (a.axis + 1) / (b.axis + 1) - 1, 1};
}

void build_frame(kvr::Matrix4& m, const FrameAxis& front, const kvr::Vector3& v, const FrameAxis& third,
                 const FrameAxis& side) {
    const kvr::Vector3 a = v.normalized() * static_cast<float>(front.sign);
    set_row(m, front.axis, a);
    const kvr::Vector3 old_side = row(m, side.axis);
    const kvr::Vector3 b = (old_side - a * kvr::Vector3::dot(old_side, a)).normalized();
    set_row(m, side.axis, b);
    set_row(m, third.axis, FrameAxis::is_cyclic(front, side) ? kvr::Vector3::cross(a, b) : kvr::Vector3::cross(b, a));
}

kvr::RaycastHit cast_down(const kvr::Vector3& from, const kvr::Vector3& to, std::uint64_t slots) {
    kvr::RaycastParameters ray;
    ray.slot_mask = {static_cast<std::uint32_t>(slots), static_cast<std::uint32_t>(slots >> 32)};
    ray.from = from;
    ray.to = to;
    return ray.cast();
}

// --- Stand --------------------------------------------------------------------

void StandModifier::read(const kvr::XMLNode& element) {
    Modifier::read(element);
    const AnimatableSet* set = animatable_set();
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element) continue;
        const idstring kind = child->name_id();
        if (kind == interned<"foot">()) {
            foot = bone_index(*child, set);
            foot_heel.read(*child, interned<"heel_axis">());
            foot_toe.read(*child, interned<"toe_axis">());
            foot_third = FrameAxis::third(foot_heel, foot_toe);
        } else if (kind == interned<"calf">()) {
            calf = bone_index(*child, set);
            calf_front.read(*child, interned<"front_axis">());
            calf_side.read(*child, interned<"rotation_axis">());
            calf_third = FrameAxis::third(calf_front, calf_side);
        } else if (kind == interned<"thigh">()) {
            thigh = bone_index(*child, set);
            thigh_front.read(*child, interned<"front_axis">());
            thigh_side.read(*child, interned<"rotation_axis">());
            thigh_third = FrameAxis::third(thigh_front, thigh_side);
        } else if (kind == interned<"raycast">()) {
            read_slots(*child, slots);
        } else if (kind == interned<"parameters">()) {
            kvr::read_finite_float(*child, offset, interned<"offset">(), "Animation");
            // Limits below 0 would turn the clamps of each apply around.
            kvr::read_finite_float(*child, max_move, interned<"max_move">(), non_negative, "Animation");
            kvr::read_finite_float(*child, max_displacement, interned<"max_displacement">(), non_negative,
                                   "Animation");
        }
    }
}

std::unique_ptr<ModifierInstance> StandModifier::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<StandModifierInstance>(*this, owner);
}

StandModifierInstance::StandModifierInstance(const StandModifier& modifier, StateMachineInstance& owner)
    : ModifierInstance(modifier), definition_(&modifier), owner_(owner_of(owner)) {
    const AnimatableSet* set = modifier.animatable_set();
    chain_ = BoneChain(owner_, object_of(owner_, set, modifier.foot), animatables_or_none(set));
    foot_link_ = chain_.bone_of_channel(modifier.foot);
    calf_link_ = chain_.bone_of_channel(modifier.calf);
    thigh_link_ = chain_.bone_of_channel(modifier.thigh);
}

void StandModifierInstance::apply(Pose& pose) {
    if (foot_link_ < 0 || calf_link_ < 0 || thigh_link_ < 0) return;
    const StandModifier& m = *definition_;
    chain_.read_pose(pose);
    chain_.update_worlds();
    kvr::Matrix4& foot = chain_.world(foot_link_);
    kvr::Matrix4& knee = chain_.world(calf_link_);
    kvr::Matrix4& hip = chain_.world(thigh_link_);
    kvr::Vector3 f = translation(foot);
    const kvr::Vector3 k = translation(knee);
    const kvr::Vector3 h = translation(hip);

    kvr::RaycastHit hit;
    const DropModifierInstance* drop = owner_ != nullptr ? owner_->drop : nullptr;
    const kvr::RaycastHit* shared = drop != nullptr && drop->is_active() ? drop->foot_hit(m.foot) : nullptr;
    if (shared != nullptr) {
        hit = *shared;
    } else {
        hit = cast_down({f.x, f.y, h.z}, {f.x, f.y, f.z - m.offset}, m.slots);
    }

    float goal = 0.0f;
    if (hit.hit && hit.position.z + m.offset > f.z) {
        goal = hit.position.z + m.offset;
    } else {
        hit.hit = false;
        if (std::fabs(displacement_) < 0.1f) return;
        goal = f.z;
    }

    const float thigh_length = (h - k).length();
    const float calf_length = (k - f).length();
    const kvr::Vector3 d = (h - f).normalized();
    const kvr::Vector3 shin = k - f;
    kvr::Vector3 bend = shin - d * kvr::Vector3::dot(shin, d);
    // A straight leg names no bend: the knee turns forward about its own
    // rotation axis, else toward the toe, else anywhere off the leg.
    for (const kvr::Vector3& way : {kvr::Vector3::cross(m.calf_side.get(knee), d), m.foot_toe.get(foot),
                                    kvr::Vector3{1.0f, 0.0f, 0.0f}, kvr::Vector3{0.0f, 1.0f, 0.0f}}) {
        if (bend.length() > 1e-4f * calf_length) break;
        bend = way - d * kvr::Vector3::dot(way, d);
    }
    bend = bend.normalized();

    // A horizontal leg cannot lift its foot: the correction holds.
    float c = std::fabs(d.z) > 1e-6f ? (goal - f.z) / d.z : displacement_;
    c = std::clamp(c, displacement_ - m.max_move, displacement_ + m.max_move);
    c = std::clamp(c, -m.max_displacement, m.max_displacement);
    displacement_ = c;
    f = f + d * c;
    set_row(foot, 3, f);

    const float reach = (h - f).length();
    float x = reach > 1e-6f ? (reach * reach - thigh_length * thigh_length + calf_length * calf_length) / (2.0f * reach)
                            : 1.0f;
    if (x < 1.0f) x = 1.0f;
    const float lift = x < calf_length ? std::sqrt(calf_length * calf_length - x * x) : 1.0f;
    kvr::Vector3 knee_position = f + d * x + bend * lift;
    if (knee_position.z < f.z) knee_position.z = f.z;
    set_row(knee, 3, knee_position);

    build_frame(hip, m.thigh_front, knee_position - h, m.thigh_third, m.thigh_side);
    build_frame(knee, m.calf_front, f - knee_position, m.calf_third, m.calf_side);

    const kvr::Vector3 down =
        hit.hit && hit.normal.z > 0.5f ? kvr::Vector3{-hit.normal.x, -hit.normal.y, -hit.normal.z}
                                       : kvr::Vector3{0.0f, 0.0f, -1.0f};
    const kvr::Vector3 heel = down * static_cast<float>(m.foot_heel.sign);
    set_row(foot, m.foot_heel.axis, heel);
    kvr::Vector3 toe = row(foot, m.foot_toe.axis);
    toe = (toe - heel * kvr::Vector3::dot(toe, heel)).normalized();
    set_row(foot, m.foot_toe.axis, toe);

    // The toe stays within arccos 0.75 of the knee's forward direction.
    const kvr::Vector3 g{bend.x, bend.y, 0.0f};
    const kvr::Vector3 forward = (g - heel * kvr::Vector3::dot(g, heel)).normalized();
    const kvr::Vector3 w = toe * static_cast<float>(m.foot_toe.sign);
    if (kvr::Vector3::dot(w, forward) < 0.75f) {
        const kvr::Vector3 e = kvr::Vector3::cross(heel, forward) * std::sqrt(0.4375f);
        const kvr::Vector3 turned = kvr::Vector3::dot(e, w) > 0.0f ? forward * 0.75f + e : forward * 0.75f - e;
        toe = turned * static_cast<float>(m.foot_toe.sign);
        set_row(foot, m.foot_toe.axis, toe);
    }
    set_row(foot, m.foot_third.axis,
            FrameAxis::is_cyclic(m.foot_heel, m.foot_toe) ? kvr::Vector3::cross(heel, toe)
                                                         : kvr::Vector3::cross(toe, heel));

    chain_.update_locals();
    chain_.write_pose(foot_link_, pose, false);
    chain_.write_pose(calf_link_, pose, false);
    chain_.write_pose(thigh_link_, pose, false);
}

// --- Drop ---------------------------------------------------------------------

void DropModifier::read(const kvr::XMLNode& element) {
    Modifier::read(element);
    const AnimatableSet* set = animatable_set();
    for (const kvr::XMLNode* child : element.children()) {
        if (child->kind() != kvr::XMLNode::element) continue;
        const idstring kind = child->name_id();
        if (kind == interned<"foot">()) {
            feet.push_back(bone_index(*child, set));
            thighs.push_back(set != nullptr ? set->read_alias(*child, interned<"thigh">()) : -1);
        } else if (kind == interned<"target">()) {
            targets.push_back(bone_index(*child, set));
        } else if (kind == interned<"raycast">()) {
            read_slots(*child, slots);
        } else if (kind == interned<"parameters">()) {
            // A share: outside 0 to 1 the smoothed drop swings wider each apply.
            kvr::read_finite_float(*child, blend, interned<"blend">(), kvr::NumberRange<float>{0.0f, 1.0f},
                                   "Animation");
            kvr::read_finite_float(*child, max_drop, interned<"max_drop">(), "Animation");
            kvr::read_finite_float(*child, air_drop, interned<"air_drop">(), "Animation");
        }
    }
}

std::unique_ptr<ModifierInstance> DropModifier::create_instance(StateMachineInstance& owner) const {
    return std::make_unique<DropModifierInstance>(*this, owner);
}

DropModifierInstance::DropModifierInstance(const DropModifier& modifier, StateMachineInstance& owner)
    : ModifierInstance(modifier), definition_(&modifier), owner_(owner_of(owner)) {
    const AnimatableSet* set = modifier.animatable_set();
    for (std::size_t i = 0; i < modifier.feet.size(); ++i) {
        Foot& foot = feet_.emplace_back();
        foot.chain = BoneChain(owner_, object_of(owner_, set, modifier.feet[i]), animatables_or_none(set));
        foot.foot_link = foot.chain.bone_of_channel(modifier.feet[i]);
        foot.thigh_link = foot.chain.bone_of_channel(modifier.thighs[i]);
    }
}

DropModifierInstance::~DropModifierInstance() {
    if (owner_ != nullptr && owner_->drop == this) owner_->drop = nullptr;
}

const kvr::RaycastHit* DropModifierInstance::foot_hit(int foot) const {
    for (std::size_t i = 0; i < feet_.size(); ++i) {
        if (definition_->feet[i] == foot) return &feet_[i].hit;
    }
    return nullptr;
}

void DropModifierInstance::apply(Pose& pose) {
    if (owner_ == nullptr) return;
    const DropModifier& m = *definition_;
    owner_->drop = this;
    const kvr::Vector3 unit = owner_->position();
    float deepest = 0.0f;
    if (owner_->airborne() != 0) {
        active_ = false;
    } else {
        for (Foot& foot : feet_) {
            // A foot whose bones the unit lacks has no ground to find.
            if (foot.foot_link < 0 || foot.thigh_link < 0) continue;
            foot.chain.read_pose(pose);
            foot.chain.update_worlds();
            const kvr::Vector3 f = translation(foot.chain.world(foot.foot_link));
            const kvr::Vector3 h = translation(foot.chain.world(foot.thigh_link));
            const kvr::RaycastHit fresh = cast_down({f.x, f.y, h.z}, {f.x, f.y, unit.z - m.max_drop}, m.slots);
            // Small moves of the ground under a planted foot are noise.
            const bool keep = active_ && fresh.hit && foot.hit.hit && (fresh.position - foot.hit.position).length() < 5.0f;
            if (!keep) foot.hit = fresh;
            float drop = foot.hit.hit ? unit.z - foot.hit.position.z : m.air_drop;
            if (drop < 0.0f) drop = 0.0f;
            if (drop > m.max_drop) drop = m.air_drop;
            deepest = std::max(deepest, drop);
        }
        active_ = true;
    }
    smoothed_drop_ = (1.0f - m.blend) * smoothed_drop_ + m.blend * deepest;
    for (const int target : m.targets) {
        if (target >= 0 && static_cast<std::size_t>(target) < pose.size())
            pose[static_cast<std::size_t>(target)].position.z -= smoothed_drop_;
    }
}

}  // namespace animation
