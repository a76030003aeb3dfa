// The script members of the IK modifier instance.
#include "animation/modifiers/ik_modifier.h"
#include "scene/object_3d.h"
#include "script/member_binding.h"

namespace animation {

void IKModifierInstance::register_members(kvr::script::MemberSet& set) {
    set.add(
        {"set_target_position",
         "(position) where the chain's end reaches for: the world position of a script positioner, or a lock "
         "positioner's offset in its object's axes; an animation positioner ignores it"},
        &IKModifierInstance::set_target_position);
    set.add(
        {"set_target_rotation",
         "(rotation) the rotation the chain's end turns to: a world rotation for a script rotator, or one "
         "relative to a lock rotator's object; an animation rotator ignores it"},
        &IKModifierInstance::set_target_rotation);
    set.add(
        {"set_target_x", "(direction) the world direction the end's x axis turns to (a script rotator only)"},
        &IKModifierInstance::set_target_x);
    set.add(
        {"set_target_y", "(direction) the world direction the end's y axis turns to (a script rotator only)"},
        &IKModifierInstance::set_target_y);
    set.add(
        {"set_target_z", "(direction) the world direction the end's z axis turns to (a script rotator only)"},
        &IKModifierInstance::set_target_z);
    set.add({"set_object", "(object) the scene object whose position and rotation the chain's end follows"},
            &IKModifierInstance::set_object);
}

}  // namespace animation
