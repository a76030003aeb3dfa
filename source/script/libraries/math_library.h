// The script library "Math": fifty functions on numbers, vectors, polar
// coordinates, rotations, 64-bit integers and strings.
//
// One MathLibrary object exists; the application makes it while it starts
// and registers it under "Math" in its combined library. Its member table
// (filled once by register_members, in the order scripts list them) binds
// each script name to one native member below; "RotationYPR",
// "RotationAA" and "RotationLA" are second names of yaw_pitch_roll,
// vector_rotation and look_at.
//
// Units: angles that scripts pass and get as numbers are degrees; angles
// inside polar values and rotations are radians. Numbers are 32-bit floats
// at the boundary.
//
// Randomness: every draw comes from the engine's generator
// (utility/math/random.h). The first call of "rand" seeds it from the calendar
// time; the random directions and rotations never seed.
//
// Failures: "ln" and "sqrt" of a negative number throw TSError ("Can not
// take ln on negative values", "Can not take sqrt on negative values");
// argument errors are the binding's (too few arguments, a value of the
// wrong kind for a vector, rotation or polar argument). Nothing else is
// checked: overflows give infinities, undefined operations NaN. Texts
// read as vectors ("string_to_vector") take only finite numbers: "nan",
// "inf" or "1e39" there end the numbers read.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/class.h"
#include "utility/math/math_types.h"

namespace kvr::script {

class MathLibrary : public Class<MathLibrary> {
public:
    // The description's name; the library has no class id.
    static constexpr std::string_view script_name = "Math";
    // Its members compute and keep nothing: NaN in, NaN out.
    static constexpr bool pure_numbers = true;
    static void register_members(MemberSet& set);

    MathLibrary() = default;
    ~MathLibrary() override;

    bool random_seeded() const { return random_seeded_; }

    // Scalars (math_library.cpp).
    float pow(float a, float b) const;
    float exp(float x) const;
    float ln(float x) const;
    float cos(float degrees) const;
    float sin(float degrees) const;
    float tan(float degrees) const;
    float acos(float x) const;
    float asin(float x) const;
    float atan(float x) const;
    float atan2(float y, float x) const;
    float sqrt(float x) const;
    float floor(float x) const;
    float round(float x) const;
    float ceil(float x) const;
    float rand(float a);
    float abs(float x) const;
    float sign(float x) const;
    float clamp(float x, float lo, float hi) const;
    ScriptValue lerp(ScriptValue a, ScriptValue b, float t) const;
    ScriptValue step(ScriptValue a, ScriptValue b, float max) const;
    std::int64_t to_int64(float x) const;

    // Vectors, polar values, segments and text (math_library.cpp).
    Vector3 normalize(const Vector3& v) const;
    Vector3 cross(const Vector3& a, const Vector3& b) const;
    float dot(const Vector3& a, const Vector3& b) const;
    Vector3 make_vector(float x, float y, float z) const;
    float vector_angle(const Vector3& a, const Vector3& b) const;
    Polar make_polar(float radius, float pitch, float spin) const;
    Polar vector_to_polar(const Vector3& v) const;
    Vector3 polar_to_vector(const Polar& p) const;
    float distance_to_segment(const Vector3& p, const Vector3& a, const Vector3& b) const;
    Vector3 line_intersection(const Vector3& p1, const Vector3& p2, const Vector3& q1,
                              const Vector3& q2) const;
    std::string format_float(float x, int digits) const;
    bool string_is_good_vector(const std::string& s) const;
    Vector3 string_to_vector(const std::string& s) const;

    // Rotations, reference frames and random directions (math_rotations.cpp).
    Vector3 spread(const Vector3& dir, float angle) const;
    Vector3 random_orthogonal(const Vector3& v) const;
    Vector3 rotate_with(const Vector3& v, const GQuat& r) const;
    GQuat yaw_pitch_roll(float a, float b, float c) const;
    GQuat vector_rotation(const Vector3& axis, float angle) const;
    GQuat look_at(const Vector3& from, const Vector3& to, const Vector3& up) const;
    GQuat random_rotation_x(const Vector3& dir, float angle) const;
    GQuat random_rotation_y(const Vector3& dir, float angle) const;
    GQuat random_rotation_z(const Vector3& dir, float angle) const;
    GQuat rotation_xyz(const Vector3& x, const Vector3& y, const Vector3& z) const;
    Polar vector_to_polar_with_reference(const Vector3& v, const Vector3& forward, const Vector3& up) const;
    Vector3 polar_to_vector_with_reference(const Polar& p, const Vector3& forward, const Vector3& up) const;
    GQuat slerp(const GQuat& a, const GQuat& b, float t) const;

    // The largest digit count format_float writes; more are cut to it.
    static constexpr int max_format_digits = 17;

private:
    bool random_seeded_ = false;
};

}  // namespace kvr::script
