// Three small modifier kinds.
//
// Shoulder ("type" "shoulder"): turns the bones "bone_1" and "bone_2" in
// place about the line from the first to the second by the angle a script
// sets ("set_rotation", degrees), scaled by the fade weight; it writes both
// bones on every apply, also at angle 0.
//
// Displacement ("type" "displacement"): moves each "bone" child by the
// vector a script sets ("set_displacement"), times its "ratio" (1) and the
// fade weight, in world space: a listed bone below another listed bone does
// not add its parent's shift, unlisted bones follow their parents. The
// chain is the one of the last listed bone; a zero vector leaves the pose
// alone.
//
// Group ("type" "group"): the modifiers of its "modifier" children (by
// "name", filed before the group, so that groups never form a ring; a name
// that finds none is said and adds no member), switched, faded and applied
// together.
// Its instance owns one instance of each member, separate from those the
// state machine holds under the same names; it counts as finished when all
// members are (at once without members). Its own ramp fades but nothing
// reads it. A member that would nest groups deeper than 16 levels, or make
// one group's instance more than 4096 instances, is left out with a warning
// "[AnimationDatabase] <file>(<line>): name="<member>" would ...".
//
// Scripts set what they set at any time, also while the instance is not
// listed; it persists until changed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "animation/modifier.h"
#include "animation/modifiers/bone_chain.h"

namespace animation {

class ShoulderModifier final : public Modifier {
public:
    using Modifier::Modifier;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance& owner) const override;

    idstring bone_1;
    idstring bone_2;
    int bone_1_index = -1;
    int bone_2_index = -1;
};

class ShoulderModifierInstance final : public kvr::Class<ShoulderModifierInstance, ModifierInstance> {
public:
    static constexpr std::uint32_t class_id = 0xb73c26fd;
    static constexpr std::string_view script_name = "ShoulderModifierInstance";
    static void register_members(kvr::script::MemberSet& set);  // body_modifiers_members.cpp

    ShoulderModifierInstance(const ShoulderModifier& modifier, StateMachineInstance& owner);
    void apply(Pose& pose) override;

    // Degrees.
    void set_rotation(float degrees);
    float rotation() const { return rotation_; }

private:
    const ShoulderModifier* definition_;
    BoneChain chain_1_;
    BoneChain chain_2_;
    // Radians.
    float rotation_ = 0.0f;
};

class GroupModifier final : public Modifier {
public:
    using Modifier::Modifier;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance& owner) const override;

    std::vector<const Modifier*> members;
    // The instances that create_instance makes, its own included, and the
    // groups nested in it, itself included. A member that would pass
    // either limit is left out with a warning at its line, so that
    // definitions naming each other twice over make no 2^n instances.
    std::int64_t instances = 1;
    std::int32_t depth = 1;
    static constexpr std::int64_t max_instances = 4096;
    static constexpr std::int32_t max_depth = 16;
};

class GroupModifierInstance final : public ModifierInstance {
public:
    GroupModifierInstance(const GroupModifier& modifier, StateMachineInstance& owner);

    void fade_in() override;
    void fade_out() override;
    bool is_finished() const override;
    void advance(float dt) override;
    void prepare(Pose& pose) override;
    void apply(Pose& pose) override;

    const std::vector<std::unique_ptr<ModifierInstance>>& members() const { return members_; }

private:
    std::vector<std::unique_ptr<ModifierInstance>> members_;
};

class DisplacementModifier final : public Modifier {
public:
    struct Bone {
        idstring name;
        int index = -1;
        float ratio = 1.0f;
    };

    using Modifier::Modifier;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance& owner) const override;

    std::vector<Bone> bones;
};

class DisplacementModifierInstance final : public kvr::Class<DisplacementModifierInstance, ModifierInstance> {
public:
    static constexpr std::uint32_t class_id = 0x3d15e0a7;
    static constexpr std::string_view script_name = "DisplacementModifierInstance";
    static void register_members(kvr::script::MemberSet& set);  // body_modifiers_members.cpp

    DisplacementModifierInstance(const DisplacementModifier& modifier, StateMachineInstance& owner);
    void apply(Pose& pose) override;

    void set_displacement(const kvr::Vector3& displacement) { displacement_ = displacement; }
    const kvr::Vector3& displacement() const { return displacement_; }

private:
    struct Link {
        int link = -1;
        int index = -1;
        float ratio = 1.0f;
    };

    BoneChain chain_;
    std::vector<Link> links_;
    kvr::Vector3 displacement_;
};

}  // namespace animation
