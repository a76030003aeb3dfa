// The script members of the shoulder and displacement modifier instances.
#include "animation/modifiers/body_modifiers.h"
#include "script/member_binding.h"

namespace animation {

void ShoulderModifierInstance::register_members(kvr::script::MemberSet& set) {
    set.add({"set_rotation", "(angle) turns the shoulder bones about the line between them, in degrees"},
            &ShoulderModifierInstance::set_rotation);
}

void DisplacementModifierInstance::register_members(kvr::script::MemberSet& set) {
    set.add({"set_displacement",
             "(offset) moves the modifier's bones by the world offset (times their ratio), in centimetres"},
            &DisplacementModifierInstance::set_displacement);
}

}  // namespace animation
