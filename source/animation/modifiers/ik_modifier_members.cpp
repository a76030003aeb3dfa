// The script members of the IK modifier instance.
#include "animation/modifiers/ik_modifier.h"
#include "scene/object_3d.h"
#include "script/member_binding.h"

namespace animation {

void IKModifierInstance::register_members(kvr::script::MemberSet& set) {
    set.add("set_target_position", &IKModifierInstance::set_target_position);
    set.add("set_target_rotation", &IKModifierInstance::set_target_rotation);
    set.add("set_target_x", &IKModifierInstance::set_target_x);
    set.add("set_target_y", &IKModifierInstance::set_target_y);
    set.add("set_target_z", &IKModifierInstance::set_target_z);
    set.add("set_object", &IKModifierInstance::set_object);
}

}  // namespace animation
