#include "animation/blend_ramp.h"

#include <cmath>

namespace animation {

void BlendRamp::update(float dt) {
    if (duration == 0.0f) return;
    // A step backwards (a timer whose multiplier is below 0) holds the fade
    // where it is: carried in, the ease would leave the range between its
    // ends and the fade would never end.
    if (dt > 0.0f) elapsed += dt;
    // A time that is no finite number (NaN or infinite data) would never end
    // the fade: it ends at once instead.
    if (elapsed >= duration || !std::isfinite(duration)) {
        value = start = target;
        duration = elapsed = 0.0f;
        return;
    }
    float t = elapsed / duration;
    if (mode == 1) t = t * t * (3.0f - 2.0f * t);
    value = (1.0f - t) * start + t * target;
}

void BlendRamp::fade_in(float time) {
    start = value;
    target = 1.0f;
    elapsed = 0.0f;
    duration = (1.0f - value) * time;
    if (duration < shortest_fade) {
        value = start = target;
        duration = 0.0f;
    }
}

void BlendRamp::fade_out(float time) {
    start = value;
    target = 0.0f;
    duration = time * value;
    elapsed = 0.0f;
    if (duration < shortest_fade) value = start = duration = 0.0f;
}

void BlendRamp::set_target(float to, float time) {
    start = value;
    target = to;
    duration = time;
    elapsed = 0.0f;
    if (time == 0.0f) value = start = to;
}

}  // namespace animation
