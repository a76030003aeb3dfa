// The IK modifier ("type" "ik"): moves the chain from the unit's root down
// to a named end object so that the end reaches a target position and, or,
// takes a target rotation.
//
// Each bone of the chain has its share of the correction per iteration
// (translate, rotate) and per-iteration limits (max_translate,
// max_rotate: the written value over the iterations; degrees for
// rotations), and the correction is spread over a fixed number of
// iterations without a convergence test (at most 100: a file asking for
// more is warned about and gets 100). With a positioner the chain is
// solved for the position, then the end is turned to the rotator's target
// at once (align_end_rotation); with a rotator alone the rotation is solved
// over the iterations. The result is scaled by the instance's fade weight
// and written into the pose from the first weighted bone on.
//
// A target name the unit lacks gives an empty chain, and sources that give
// no target this frame leave the pose alone. Scripts drive the sources
// through "set_target_position", "set_target_rotation", "set_target_x",
// "set_target_y", "set_target_z" and "set_object" (ik_modifier_members.cpp);
// a member whose source is missing does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "animation/modifier.h"
#include "animation/modifiers/bone_chain.h"
#include "animation/modifiers/ik_sources.h"

namespace animation {

struct IKBone {
    int index = -1;
    float translate = 0.0f;
    float rotate = 0.0f;
    // Per iteration: radians, units.
    float max_rotate = 10000.0f;
    float max_translate = 10000.0f;
};

class IKModifier final : public Modifier {
public:
    using Modifier::Modifier;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance& owner) const override;

    std::int32_t iterations = 1;
    idstring target;
    std::vector<IKBone> bones;
    std::unique_ptr<IKPositioner> positioner;
    std::unique_ptr<IKRotator> rotator;
};

class IKModifierInstance final : public kvr::Class<IKModifierInstance, ModifierInstance> {
public:
    static constexpr std::uint32_t class_id = 0xea27be5e;
    static constexpr std::string_view script_name = "IKModifierInstance";
    static void register_members(kvr::script::MemberSet& set);  // ik_modifier_members.cpp

    IKModifierInstance(const IKModifier& modifier, StateMachineInstance& owner);

    void prepare(Pose& pose) override;
    void apply(Pose& pose) override;

    const BoneChain& chain() const { return chain_; }
    IKPositionerInstance* positioner() const { return positioner_.get(); }
    IKRotatorInstance* rotator() const { return rotator_.get(); }

    // Script members.
    void set_target_position(const kvr::Vector3& position);
    void set_target_rotation(const kvr::GQuat& rotation);
    void set_target_x(const kvr::Vector3& direction);
    void set_target_y(const kvr::Vector3& direction);
    void set_target_z(const kvr::Vector3& direction);
    void set_object(kvr::Object3D* object);

private:
    kvr::Vector3 end_position() const;
    void solve_position(const kvr::Vector3& target);
    void solve_rotation(const kvr::GQuat& target);
    void align_end_rotation(const kvr::GQuat& target);
    // Turns bones first..end about the point.
    void turn(int first, const kvr::Vector3& pivot, const kvr::GQuat& rotation);

    const IKModifier* definition_;
    BoneChain chain_;
    std::vector<IKBone> bones_;
    std::unique_ptr<IKPositionerInstance> positioner_;
    std::unique_ptr<IKRotatorInstance> rotator_;
};

}  // namespace animation
