// The script members of Timer and ChildTimer.
#include "script/libraries/timer.h"

#include "script/member_binding.h"

namespace kvr {

void Timer::register_members(script::MemberSet& set) {
    set.add({"time", "the seconds this timer has run"}, &Timer::time);
    set.add({"delta_time", "the seconds of its last step"}, &Timer::delta_time);
    set.add({"reset", "sets its time and its child timers' times to 0"}, &Timer::reset);
}

void ChildTimer::register_members(script::MemberSet& set) {
    Timer::register_members(set);
    set.add({"multiplier", "how much faster than its parent it runs (1: as fast; below 0: backwards)"},
            &ChildTimer::multiplier);
    set.add({"is_paused", "whether it is paused (steps 0)"}, &ChildTimer::is_paused);
    set.add({"set_multiplier", "(multiplier) sets how much faster than its parent it runs"},
            &ChildTimer::set_multiplier);
    set.add({"pause", "pauses it: its steps become 0"}, &ChildTimer::pause);
    set.add({"play", "ends the pause"}, &ChildTimer::play);
    set.add({"max_step", "the longest step it takes, in seconds"}, &ChildTimer::max_step);
    set.add({"set_max_step", "(seconds) sets the longest step it takes"}, &ChildTimer::set_max_step);
}

}  // namespace kvr
