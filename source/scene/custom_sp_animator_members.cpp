// The script members of shader-parameter animators.
#include "scene/custom_sp_animator.h"

#include "script/member_binding.h"

namespace kvr {

void CustomSPAnimator::register_members(script::MemberSet& set) {
    set.add({"time", "its clock's time, in seconds"}, &CustomSPAnimator::time, &CustomSPAnimator::set_time);
    set.add({"play", "(speed) runs its clock at the speed (1: normal speed)"}, &CustomSPAnimator::play);
    set.add({"pause", "stops its clock where it is"}, &CustomSPAnimator::pause);
    set.add({"stop", "stops its clock and sets it to 0"}, &CustomSPAnimator::stop);
    set.add({"is_playing", "whether its clock runs and has not reached its end"},
            &CustomSPAnimator::is_playing);
    set.add({"set_variable",
             "(name, value, [object]) sets the named constant variable to the value (a number or vector); "
             "with an object, binds the variable to the object's animated parameter the value names "
             "(\"Object3D::POSITION_PARAM\", \"Light::COLOR_PARAM\", \"Camera::FOV_PARAM\"...)"},
            &CustomSPAnimator::set_variable);
}

}  // namespace kvr
