// Angles are kept in radians and shown to scripts in degrees, converted with
// these two factors (spot angles, fields of view).
#pragma once

namespace kvr {

inline constexpr float degrees_per_radian = 57.295776f;
inline constexpr float radians_per_degree = 0.017453292f;

}  // namespace kvr
