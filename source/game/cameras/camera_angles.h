// Angle helpers shared by the camera controllers: pi as the float the
// controllers compute with, the unit direction of an elevation and azimuth,
// and an angle brought within pi of another by whole turns.
#pragma once

#include "game/cameras/camera_interpolation.h"
#include "utility/math/math_types.h"

namespace camera_angles {

inline constexpr float pi = 3.1415927f;
inline constexpr float two_pi = 6.2831855f;

inline kvr::Vector3 direction(float theta, float phi) { return Spherical{1.0f, theta, phi}.to_vector(); }

inline float within_pi_of(float a, float b) {
    while (a - b > pi) a -= two_pi;
    while (b - a > pi) a += two_pi;
    return a;
}

}  // namespace camera_angles
