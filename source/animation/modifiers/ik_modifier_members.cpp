// The script members of the IK modifier instance.
#include "animation/modifiers/ik_modifier.h"
#include "scene/object_3d.h"
#include "script/member_binding.h"

namespace animation {

void IKModifierInstance::register_members(kvr::script::MemberSet& set) {
    set.add({"set_target_position", "(position) the world position the chain's end reaches for"},
            &IKModifierInstance::set_target_position);
    set.add({"set_target_rotation", "(rotation) the rotation the chain's end turns to"},
            &IKModifierInstance::set_target_rotation);
    set.add({"set_target_x", "(direction) the direction the end's x axis turns to"},
            &IKModifierInstance::set_target_x);
    set.add({"set_target_y", "(direction) the direction the end's y axis turns to"},
            &IKModifierInstance::set_target_y);
    set.add({"set_target_z", "(direction) the direction the end's z axis turns to"},
            &IKModifierInstance::set_target_z);
    set.add({"set_object", "(object) the scene object whose position and rotation the chain's end follows"},
            &IKModifierInstance::set_object);
}

}  // namespace animation
