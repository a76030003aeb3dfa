// The modifiers that fit a walking or standing unit to uneven ground.
//
// Stand ("type" "stand", one per leg): a ray is cast down at the foot;
// when the ground there lies above the animated foot (plus "offset"), the
// foot slides up along the leg line, the knee of the two-bone leg is solved
// again and the foot turns to the ground's slope (a normal steeper than
// z 0.5 is ignored) with its toe kept within about 41 degrees of the knee's
// forward direction. The correction moves by at most "max_move" per apply
// and never past "max_displacement"; over clear ground it relaxes toward 0
// and stops touching the pose below 0.1.
//
// Drop ("type" "drop", one per unit): a ray is cast down under each listed
// foot; the body's target bones (a pelvis) are lowered by the largest drop
// below the unit's height, smoothed over applies by "blend" (per apply,
// not per second). A drop beyond "max_drop", and a foot without ground,
// count as "air_drop"; an airborne unit casts nothing and the body rises
// back. While the unit's drop instance is active, its stand instances take
// their ground from its rays instead of casting their own.
//
// Both act at full strength while listed (their fade weight is not used).
// Rays are straight casts of the physics world against the units of
// "raycast"'s "slots" (none without that element, so nothing is hit).
// Bone names go through the set's aliases; a leg whose bones the unit does
// not have changes nothing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "animation/modifier.h"
#include "animation/modifiers/bone_chain.h"
#include "physics/raycast.h"

namespace animation {

class ModifierOwner;

// An axis of a bone's rotation frame: a row of its matrix and a sign.
struct FrameAxis {
    int axis = 0;
    int sign = 1;

    // An optional "-" and "x", "y" or "z"; any other text, and none, keeps
    // the axis and sign as they are.
    void read(const kvr::XMLNode& element, idstring attribute);
    // The axis that is neither of the two, sign +1 (for two equal axes the
    // next one after them).
    static FrameAxis third(const FrameAxis& a, const FrameAxis& b);
    static bool is_cyclic(const FrameAxis& a, const FrameAxis& b) {
        return b.axis == a.axis + 1 || (a.axis == 2 && b.axis == 0);
    }
    kvr::Vector3 get(const kvr::Matrix4& m) const { return row(m, axis) * static_cast<float>(sign); }
    void set(kvr::Matrix4& m, const kvr::Vector3& v) const { set_row(m, axis, v * static_cast<float>(sign)); }
};

// Rebuilds the rotation rows of m: the front axis along v, the side axis
// made perpendicular to it (its orientation kept), the third from the two.
void build_frame(kvr::Matrix4& m, const FrameAxis& front, const kvr::Vector3& v, const FrameAxis& third,
                 const FrameAxis& side);

class StandModifier final : public Modifier {
public:
    using Modifier::Modifier;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance& owner) const override;

    int foot = -1;
    int calf = -1;
    int thigh = -1;
    FrameAxis foot_heel{0, 1};
    FrameAxis foot_toe{1, 1};
    FrameAxis foot_third = FrameAxis::third(foot_heel, foot_toe);
    FrameAxis calf_front{0, 1};
    FrameAxis calf_side{2, 1};
    FrameAxis calf_third = FrameAxis::third(calf_front, calf_side);
    FrameAxis thigh_front{0, 1};
    FrameAxis thigh_side{2, 1};
    FrameAxis thigh_third = FrameAxis::third(thigh_front, thigh_side);
    std::uint64_t slots = 0;
    float offset = 0.0f;
    float max_move = 10.0f;
    float max_displacement = 50.0f;
};

class StandModifierInstance final : public ModifierInstance {
public:
    StandModifierInstance(const StandModifier& modifier, StateMachineInstance& owner);
    void apply(Pose& pose) override;

    // The correction of the last apply along the leg.
    float displacement() const { return displacement_; }

private:
    const StandModifier* definition_;
    ModifierOwner* owner_;
    BoneChain chain_;
    int foot_link_ = -1;
    int calf_link_ = -1;
    int thigh_link_ = -1;
    float displacement_ = 0.0f;
};

class DropModifier final : public Modifier {
public:
    using Modifier::Modifier;
    void read(const kvr::XMLNode& element) override;
    std::unique_ptr<ModifierInstance> create_instance(StateMachineInstance& owner) const override;

    std::vector<int> feet;
    std::vector<int> thighs;
    std::vector<int> targets;
    float blend = 0.3f;
    float max_drop = 80.0f;
    float air_drop = 40.0f;
    std::uint64_t slots = 0;
};

class DropModifierInstance final : public ModifierInstance {
public:
    DropModifierInstance(const DropModifier& modifier, StateMachineInstance& owner);
    // Leaves the unit's drop entry when it holds this instance.
    ~DropModifierInstance() override;
    void apply(Pose& pose) override;

    bool is_active() const { return active_; }
    // The stored hit of the first listed foot of that animatable; null when
    // the foot is not listed.
    const kvr::RaycastHit* foot_hit(int foot) const;
    float smoothed_drop() const { return smoothed_drop_; }

private:
    struct Foot {
        BoneChain chain;
        int foot_link = -1;
        int thigh_link = -1;
        kvr::RaycastHit hit;
    };

    const DropModifier* definition_;
    ModifierOwner* owner_;
    std::vector<Foot> feet_;
    bool active_ = false;
    float smoothed_drop_ = 0.0f;
};

// A straight cast down the unit's slots.
kvr::RaycastHit cast_down(const kvr::Vector3& from, const kvr::Vector3& to, std::uint64_t slots);

}  // namespace animation
