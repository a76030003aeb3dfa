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

// Every angle wrap of the cameras goes through here. Angles come from
// scripts and files: when they lie too far apart for whole turns to close
// the gap in float steps, the turns are taken at once; an angle that is not
// finite stays as it is, since no turn brings it nearer.
inline float within_pi_of(float a, float b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return a;
    if (std::fabs(static_cast<double>(a) - b) > 64.0 * two_pi)
        a = static_cast<float>(b + std::remainder(static_cast<double>(a) - b, static_cast<double>(two_pi)));
    while (a - b > pi) a -= two_pi;
    while (b - a > pi) a += two_pi;
    return a;
}

}  // namespace camera_angles
