// The script members of Timer and ChildTimer.
#include "script/libraries/timer.h"

#include "script/member_binding.h"

namespace kvr {

void Timer::register_members(script::MemberSet& set) {
    set.add("time", &Timer::time);
    set.add("delta_time", &Timer::delta_time);
    set.add("reset", &Timer::reset);
}

void ChildTimer::register_members(script::MemberSet& set) {
    Timer::register_members(set);
    set.add("multiplier", &ChildTimer::multiplier);
    set.add("is_paused", &ChildTimer::is_paused);
    set.add("set_multiplier", &ChildTimer::set_multiplier);
    set.add("pause", &ChildTimer::pause);
    set.add("play", &ChildTimer::play);
    set.add("max_step", &ChildTimer::max_step);
    set.add("set_max_step", &ChildTimer::set_max_step);
}

}  // namespace kvr
