// Animation clocks: small time bases over a timer that animated values read.
//
// A clock reads its timer's time from start_time on, scaled by speed and
// shifted by time_offset; paused it stands at time_offset; with an end it
// stops at end_time. The clock does not own its timer, which must outlive
// it.
//
// Two process-wide default clocks exist: default_game_clock over the timer
// manager's "game" timer and default_animation_clock over its
// "game_animation" timer. create_defaults makes the ones still missing
// (making the timer manager first when needed); users call it when the
// pointer they need is null. They live until the process ends.
//
// Main thread only.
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
    // time_offset.
    float raw_time() const;
    // With an end and a forward speed: raw_time at or past end_time. With
    // a speed of 0 or less: raw_time at or before end_time, whether or not
    // the end is enabled.
    bool at_end() const;
    // end_time at the end, else raw_time.
    float time() const;
};

extern AnimationClock* default_game_clock;
extern AnimationClock* default_animation_clock;

void create_defaults();

}  // namespace kvr
