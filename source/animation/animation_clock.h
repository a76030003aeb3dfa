// Animation clocks: small time bases over a timer that animated values read.
//
// A clock reads its timer's time from start_time on, scaled by speed and
// shifted by time_offset; paused it stands at time_offset; with an end it
// stops at end_time. Every animatable object evaluates its controllers at
// its clock's time (animatable.h). The clock does not own its timer, which
// must outlive it.
//
// Two process-wide default clocks exist: default_game_clock over the timer
// manager's "game" timer and default_animation_clock over its
// "game_animation" timer, the clock of every new animatable object.
// create_defaults makes the ones still missing (making the timer manager
// first when needed); default_clock makes them on first use. They live
// until the process ends.
//
// Main thread only. Nothing here fails; a clock without a timer must not be
// read.
#pragma once

namespace kvr {

class Timer;

struct AnimationClock {
    const Timer* timer = nullptr;
    float start_time = 0.0f;
    float time_offset = 0.0f;
    float speed = 1.0f;
    bool paused = false;
    bool end_enabled = false;
    float end_time = 0.0f;

    // time_offset while paused, else (timer time - start_time) * speed +
    // time_offset, held within the float range (NaN stays NaN).
    float raw_time() const;
    // With an end and a forward speed: raw_time at or past end_time. With
    // a speed of 0 or less: raw_time at or before end_time, whether or not
    // the end is enabled.
    bool at_end() const;
    // end_time at the end, else raw_time.
    float time() const;

    // time_offset = time(), start_time = the timer's time: owners call it
    // before they change speed, pause or end, so that time stays continuous.
    void rebase();

    // The commands of named animation groups, each from the current time:
    // run on at the speed without an end; run on until end_time; stand at
    // 0, paused; jump to the time, keeping pause and speed.
    void play(float new_speed);
    void play_until(float end);
    void stop();
    void seek(float time);

    // Makes the default clocks that are still missing; clocks handed out
    // before stay valid.
    static void create_defaults();
    // The "game_animation" clock, made on first use.
    static AnimationClock* default_clock();
};

extern AnimationClock* default_game_clock;
extern AnimationClock* default_animation_clock;

}  // namespace kvr
