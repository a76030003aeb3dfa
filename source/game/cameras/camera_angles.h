// Angle helpers shared by the camera controllers: pi as the float the
// controllers compute with, the unit direction of an elevation and azimuth,
// and an angle brought within pi of another by whole turns.
#pragma once

#include <cmath>

#include "game/cameras/camera_interpolation.h"
#include "utility/math/math_types.h"

namespace camera_angles {

inline constexpr float pi = 3.1415927f;
inline constexpr float two_pi = 6.2831855f;

inline kvr::Vector3 direction(float theta, float phi) { return Spherical{1.0f, theta, phi}.to_vector(); }

// An angle brought within pi of another, with the count of whole turns it
// took one at a time (tests hold that count to a budget).
struct Wrap {
    float angle;
    int steps;
};

// Below this size a turn moves a float by about a turn, so stepping ends.
inline constexpr float stepped_limit = 16777216.0f;  // 2^24

// Every angle wrap of the cameras goes through here. Angles come from
// scripts and files: when they lie far apart, or either is so large that a
// turn is lost in rounding (above 2^27 `a - two_pi` is `a`), the turns are
// taken at once; an angle that is not finite stays as it is, since no turn
// brings it nearer.
inline Wrap wrap_within_pi(float a, float b) {
    Wrap wrap{a, 0};
    if (!std::isfinite(a) || !std::isfinite(b)) return wrap;
    const double gap = static_cast<double>(a) - b;
    if (std::fabs(gap) > 64.0 * two_pi || !(std::fabs(a) < stepped_limit && std::fabs(b) < stepped_limit))
        wrap.angle = static_cast<float>(b + std::remainder(gap, static_cast<double>(two_pi)));
    // Where a turn is lost in rounding, the nearest float is as near as it gets.
    if (!(std::fabs(wrap.angle) < stepped_limit && std::fabs(b) < stepped_limit)) return wrap;
    while (wrap.angle - b > pi) {
        wrap.angle -= two_pi;
        ++wrap.steps;
    }
    while (b - wrap.angle > pi) {
        wrap.angle += two_pi;
        ++wrap.steps;
    }
    return wrap;
}

inline float within_pi_of(float a, float b) { return wrap_within_pi(a, b).angle; }

}  // namespace camera_angles
