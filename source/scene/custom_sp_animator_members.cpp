// The script members of shader-parameter animators.
#include "scene/custom_sp_animator.h"

#include "script/member_binding.h"

namespace kvr {

void CustomSPAnimator::register_members(script::MemberSet& set) {
    set.add("time", &CustomSPAnimator::time, &CustomSPAnimator::set_time);
    set.add("play", &CustomSPAnimator::play);
    set.add("pause", &CustomSPAnimator::pause);
    set.add("stop", &CustomSPAnimator::stop);
    set.add("is_playing", &CustomSPAnimator::is_playing);
    set.add("set_variable", &CustomSPAnimator::set_variable);
}

}  // namespace kvr
