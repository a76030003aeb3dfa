// The script members of TimerManager.
#include "script/libraries/timer_manager.h"

#include "script/member_binding.h"

namespace kvr {

void TimerManager::register_members(script::MemberSet& set) {
    set.add("game", &TimerManager::game_timer);
    set.add("pausable", &TimerManager::pausable_timer);
    set.add("wall", &TimerManager::wall_timer);
    set.add("wall_running", &TimerManager::wall_running_timer);
    set.add("main", &TimerManager::main_timer);
    set.add("game_animation", &TimerManager::game_animation_timer);
    set.add("ramp_multiplier", &TimerManager::ramp_multiplier);
    set.add("timer", &TimerManager::timer);
    set.add("make_timer", &TimerManager::make_timer);
}

}  // namespace kvr
