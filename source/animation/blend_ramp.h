// A timed blend of one float: the fades of mixer tracks, mixer layers and
// modifier instances.
#pragma once

namespace animation {

// Shorter fades than this are not worth a frame: they complete at once.
inline constexpr float shortest_fade = 0.03f;

struct BlendRamp {
    // 1 eases with smoothstep; anything else is linear.
    int mode = 1;
    // 0 while idle; a duration that is not finite ends at the next update.
    float duration = 0.0f;
    float elapsed = 0.0f;
    float value = 0.0f;
    float start = 0.0f;
    float target = 0.0f;

    // Advances by dt; a step below 0 (time running backwards) holds it.
    void update(float dt);
    // Towards 1 over (1 - value) x time.
    void fade_in(float time);
    // Towards 0 over value x time.
    void fade_out(float time);
    // A duration of exactly 0 jumps.
    void set_target(float to, float time);

    bool running() const { return duration != 0.0f; }
    bool finished_out() const { return target == 0.0f && value == 0.0f; }
};

}  // namespace animation
