#include "animation/controller.h"

#include <limits>

namespace kvr {

float earliest_start(std::initializer_list<const Controller*> parts) {
    float start = std::numeric_limits<float>::max();
    bool any = false;
    for (const Controller* c : parts) {
        if (c == nullptr) continue;
        any = true;
        const float t = c->start_time();
        if (t < start) start = t;
    }
    return any ? start : 0.0f;
}

float latest_end(std::initializer_list<const Controller*> parts) {
    float end = -std::numeric_limits<float>::max();
    bool any = false;
    for (const Controller* c : parts) {
        if (c == nullptr) continue;
        any = true;
        const float t = c->end_time();
        if (t > end) end = t;
    }
    return any ? end : 0.0f;
}

}  // namespace kvr
