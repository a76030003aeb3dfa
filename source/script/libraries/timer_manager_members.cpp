// The script members of TimerManager.
#include "script/libraries/timer_manager.h"

#include "script/member_binding.h"

namespace kvr {

void TimerManager::register_members(script::MemberSet& set) {
    set.add({"game",
             "the game's timer, under `pausable`: stops while the game is paused and runs at its multiplier"},
            &TimerManager::game_timer);
    set.add({"pausable", "the timer under `main` that the application pauses with the game"},
            &TimerManager::pausable_timer);
    set.add({"wall", "real time, reset by the application"}, &TimerManager::wall_timer);
    set.add({"wall_running", "real time since the start, never reset"}, &TimerManager::wall_running_timer);
    set.add({"main", "the frame time: wall's step, at most 0.2 s a frame"}, &TimerManager::main_timer);
    set.add({"game_animation", "the animations' timer, under `wall`, at most 0.1 s a step"},
            &TimerManager::game_animation_timer);
    set.add({"ramp_multiplier",
             "(timer, target, duration, clock) moves the timer's multiplier evenly to target over duration "
             "seconds of the clock timer (the game timer never below 0.03 unless target is); an error for a "
             "void timer or clock"},
            &TimerManager::ramp_multiplier);
    set.add({"timer",
             "(name) the timer \"game\", \"pausable\", \"game_animation\" or one made by `make_timer`; void "
             "when there is none"},
            &TimerManager::timer);
    set.add({"make_timer",
             "(name, parent) a new timer of that name under the parent, or the named one started afresh "
             "under it; an error for a void parent"},
            &TimerManager::make_timer);
}

}  // namespace kvr
