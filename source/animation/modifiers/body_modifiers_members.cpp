// The script members of the shoulder and displacement modifier instances.
#include "animation/modifiers/body_modifiers.h"
#include "script/member_binding.h"

namespace animation {

void ShoulderModifierInstance::register_members(kvr::script::MemberSet& set) {
    set.add("set_rotation", &ShoulderModifierInstance::set_rotation);
}

void DisplacementModifierInstance::register_members(kvr::script::MemberSet& set) {
    set.add("set_displacement", &DisplacementModifierInstance::set_displacement);
}

}  // namespace animation
