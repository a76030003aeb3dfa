// The timer manager: the one owner of the high-resolution clock and of the
// six global timers that the whole program reads.
//
//   wall_running  Timer       real time since the manager was made, never reset
//   wall          Timer       real time; reset by the application
//   game_animation ChildTimer under wall, max step 0.1 s
//   main          Timer       frame time; the application advances it right
//                             after update by wall's step limited to 0.2 s
//   pausable      ChildTimer  under main; paused and resumed by the application
//   game          ChildTimer  under pausable; the game's time base
//
// Once per frame update reads the clock, advances wall and wall_running by
// the raw step and moves the multipliers that scripts asked to change
// gradually (ramps). The manager also keeps the named child timers that
// scripts make; they live as long as the manager. Scripts reach it as the
// library "TimerManager".
//
// instance() makes the program's manager on first use and never destroys
// it. Tests may make managers of their own. A destroyed timer takes the
// ramps on it, or measured by it, away with it.
//
// Main thread only; no locks. update allocates nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "script/libraries/timer.h"
#include "utility/objects/singleton.h"
#include "utility/system/high_resolution_clock.h"
#include "utility/text/idstring.h"

namespace kvr {

class TimerManager : public AutoCreatedSingleton<TimerManager>, public Class<TimerManager> {
public:
    static constexpr std::uint32_t class_id = 0x733deff4;
    static constexpr std::string_view script_name = "TimerManager";
    static void register_members(script::MemberSet& set);

    struct Ramp {
        ChildTimer* timer = nullptr;
        float target_multiplier = 1.0f;
        float remaining_time = 0.0f;  // seconds of clock's steps
        Timer* clock = nullptr;       // whose delta_time measures progress
    };

    // The multiplier below which a ramp never takes the game timer unless
    // its target lies below it too.
    static constexpr float game_multiplier_floor = 0.03f;

    TimerManager();
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;
    ~TimerManager() override;

    // The per-frame step: frame_number, the clock step, wall, wall_running,
    // then the ramps.
    void update();

    // When positive, each update advances the clocks by exactly this many
    // seconds, whatever the clock read: runs whose outcome must not depend
    // on how fast the machine is (the engine's own tests) set it.
    float fixed_step = 0.0f;

    // "game", "pausable" and "game_animation", else a named timer; null when
    // there is none.
    ChildTimer* timer(script::idstring name);
    // A new named timer under parent, or the existing one of that name
    // re-initialised in place as a fresh child of parent (its old script
    // values no longer reach it). A null parent, for an existing timer the
    // timer itself or one below it, or a parent that would make a chain of
    // more than max_timer_chain timers (from the root down, the timers
    // below the named one counted) throws script::TSError.
    ChildTimer& make_timer(script::idstring name, Timer* parent);
    static constexpr std::int32_t max_timer_chain = 64;
    // Sets (replaces) the ramp of timer; applied from the next update. A
    // null timer or clock throws script::TSError.
    void ramp_multiplier(ChildTimer* timer, float target, float duration, Timer* clock);

    // The ramp of timer, or null.
    const Ramp* ramp(const ChildTimer* timer) const;

    // Called by the timers' destructors: drop the ramps that would point at
    // the timer.
    static void timer_destroyed(const Timer* timer);
    static void child_timer_destroyed(const ChildTimer* timer);

    HighResolutionClock clock;
    Timer wall_running;
    Timer wall;
    Timer main;
    ChildTimer game{nullptr};
    ChildTimer pausable{nullptr};
    ChildTimer game_animation{nullptr};
    std::int32_t frame_number = 0;

private:
    void advance_ramps();
    // The script members' readers of the global timers.
    ChildTimer& game_timer() { return game; }
    ChildTimer& pausable_timer() { return pausable; }
    Timer& wall_timer() { return wall; }
    Timer& wall_running_timer() { return wall_running; }
    Timer& main_timer() { return main; }
    ChildTimer& game_animation_timer() { return game_animation; }

    std::map<const ChildTimer*, Ramp> ramps_;
    std::map<script::idstring, std::unique_ptr<ChildTimer>> named_timers_;
};

}  // namespace kvr
