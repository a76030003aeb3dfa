#include "animation/animation_clock.h"

#include <algorithm>
#include <limits>

#include "script/libraries/timer_manager.h"

namespace kvr {

AnimationClock* default_game_clock = nullptr;
AnimationClock* default_animation_clock = nullptr;

float AnimationClock::raw_time() const {
    if (paused) return time_offset;
    // A script's largest finite speed overflows to infinity within a second;
    // saturated, a later opposite speed cannot make inf - inf (NaN).
    const float t = (timer->time() - start_time) * speed + time_offset;
    return std::clamp(t, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
}

bool AnimationClock::at_end() const {
    const float t = raw_time();
    if (end_enabled && speed >= 0.0f && t >= end_time) return true;
    return speed <= 0.0f && t <= end_time;
}

float AnimationClock::time() const { return at_end() ? end_time : raw_time(); }

void AnimationClock::rebase() {
    time_offset = time();
    start_time = timer->time();
}

void AnimationClock::play(float new_speed) {
    rebase();
    speed = new_speed;
    paused = false;
    end_enabled = false;
}

void AnimationClock::play_until(float end) {
    rebase();
    end_time = end;
    paused = false;
    end_enabled = true;
}

void AnimationClock::stop() {
    rebase();
    paused = true;
    end_enabled = false;
    rebase();
    time_offset = 0.0f;
}

void AnimationClock::seek(float time) {
    rebase();
    time_offset = time;
    end_enabled = false;
}

void AnimationClock::create_defaults() {
    TimerManager& manager = TimerManager::instance();
    // Clocks handed out before stay valid: only missing ones are made.
    if (default_game_clock == nullptr) default_game_clock = new AnimationClock{&manager.game};
    if (default_animation_clock == nullptr)
        default_animation_clock = new AnimationClock{&manager.game_animation};
}

AnimationClock* AnimationClock::default_clock() {
    if (default_animation_clock == nullptr) create_defaults();
    return default_animation_clock;
}

}  // namespace kvr
