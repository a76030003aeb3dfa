// The script members of MathLibrary.
#include "script/libraries/math_library.h"

#include "script/member_binding.h"

namespace kvr::script {

void MathLibrary::register_members(MemberSet& set) {
    const std::vector<ScriptValue> zero{ScriptValue::from_int(0)};
    set.add({"pow", "(base, exponent) base to the power exponent"}, &MathLibrary::pow);
    set.add({"exp", "(x) e to the power x"}, &MathLibrary::exp);
    set.add({"ln", "(x) the natural logarithm of x; an error for x below 0"}, &MathLibrary::ln);
    set.add({"cos", "(angle) the cosine of the angle in degrees"}, &MathLibrary::cos);
    set.add({"sin", "(angle) the sine of the angle in degrees"}, &MathLibrary::sin);
    set.add({"tan", "(angle) the tangent of the angle in degrees"}, &MathLibrary::tan);
    set.add({"acos", "(x) the arc cosine of x (held to -1..1), in degrees"}, &MathLibrary::acos);
    set.add({"asin", "(x) the arc sine of x (held to -1..1), in degrees"}, &MathLibrary::asin);
    set.add({"atan", "(x) the arc tangent of x, in degrees"}, &MathLibrary::atan);
    set.add({"atan2", "(y, x) the angle of the point (x, y) from the x axis, -180 to 180 degrees"},
            &MathLibrary::atan2);
    set.add({"sqrt", "(x) the square root of x; an error for x below 0"}, &MathLibrary::sqrt);
    set.add({"floor", "(x) the largest whole number not above x"}, &MathLibrary::floor);
    set.add({"round", "(x) x rounded to the nearest whole number, halves up"}, &MathLibrary::round);
    set.add({"ceil", "(x) the smallest whole number not below x"}, &MathLibrary::ceil);
    set.add({"rand",
             "(scale) a random number from 0 up to (not including) scale; the first call seeds the generator "
             "from the clock"},
            &MathLibrary::rand);
    set.add({"abs", "(x) the absolute value of x"}, &MathLibrary::abs);
    set.add({"sign", "(x) 1, -1 or 0 by the sign of x"}, &MathLibrary::sign);
    set.add({"clamp", "(x, low, high) x held between low and high"}, &MathLibrary::clamp);
    set.add({"lerp",
             "(a, b, t) a + (b - a) * t for any values that multiply by a number and add (numbers, vectors)"},
            &MathLibrary::lerp);
    set.add({"step",
             "(from, to, max_step) from moved towards to by at most max_step: two numbers or two vectors (by "
             "length); void for other kinds"},
            &MathLibrary::step);
    set.add({"normalize", "(v) v scaled to length 1; (0, 0, 1) for a vector of (nearly) no length"},
            &MathLibrary::normalize);
    set.add({"cross", "(a, b) the cross product a x b"}, &MathLibrary::cross);
    set.add({"dot", "(a, b) the dot product of a and b"}, &MathLibrary::dot);
    set.add({"spread",
             "(direction, angle) a random unit direction within about angle degrees (held to 89) of the "
             "direction"},
            &MathLibrary::spread);
    set.add({"Vector3", "(x, y, z) the vector (x, y, z)"}, &MathLibrary::make_vector);
    set.add({"random_orthogonal", "(v) a random unit vector at right angles to v"},
            &MathLibrary::random_orthogonal);
    set.add({"rotate_with", "(v, rotation) v turned by the rotation"}, &MathLibrary::rotate_with);
    set.add({"vector_angle", "(a, b) the angle between the two vectors, 0 to 180 degrees"},
            &MathLibrary::vector_angle);
    set.add({"RotationYPR",
             "(yaw, pitch, roll) the rotation about x by yaw, then about y by pitch, then about z by roll, "
             "in degrees; as `yaw_pitch_roll`"},
            &MathLibrary::yaw_pitch_roll);
    set.add({"RotationAA",
             "(axis, angle) the rotation about the axis by the angle in degrees; as `vector_rotation`"},
            &MathLibrary::vector_rotation);
    set.add({"RotationLA",
             "(from, to, up) the rotation whose y axis points from `from` to `to`, with its z axis towards "
             "up; as `look_at`"},
            &MathLibrary::look_at);
    set.add({"yaw_pitch_roll",
             "(yaw, pitch, roll) the rotation about x by yaw, then about y by pitch, then about z by roll, "
             "in degrees"},
            &MathLibrary::yaw_pitch_roll);
    set.add({"vector_rotation", "(axis, angle) the rotation about the axis by the angle in degrees"},
            &MathLibrary::vector_rotation);
    set.add(
        {"look_at",
         "(from, to, up) the rotation whose y axis points from `from` to `to`, with its z axis towards up"},
        &MathLibrary::look_at);
    set.add_with_defaults({"random_rotation_x",
                           "(direction, angle) a random rotation whose x axis is the direction tilted "
                           "randomly by up to angle degrees"},
                          &MathLibrary::random_rotation_x, zero);
    set.add_with_defaults({"random_rotation_y",
                           "(direction, angle) a random rotation whose y axis is the direction tilted "
                           "randomly by up to angle degrees"},
                          &MathLibrary::random_rotation_y, zero);
    set.add_with_defaults({"random_rotation_z",
                           "(direction, angle) a random rotation whose z axis is the direction tilted "
                           "randomly by up to angle degrees"},
                          &MathLibrary::random_rotation_z, zero);
    set.add_with_defaults(
        {"rotation_xyz",
         "(x, y, z) the rotation whose axes are the three vectors, each normalised (not made orthogonal)"},
        &MathLibrary::rotation_xyz, zero);
    set.add({"polar",
             "(radius, pitch, spin) the polar value of a length, a pitch above the x-y plane and a spin from "
             "x towards y, in degrees"},
            &MathLibrary::make_polar);
    set.add({"vector_to_polar", "(v) v as a polar value"}, &MathLibrary::vector_to_polar);
    set.add({"polar_to_vector", "(p) the vector of the polar value"}, &MathLibrary::polar_to_vector);
    set.add(
        {"vector_to_polar_with_reference",
         "(v, forward, up) v as a polar value in the frame of forward (spin 0) and up (pitch 90 degrees)"},
        &MathLibrary::vector_to_polar_with_reference);
    set.add({"polar_to_vector_with_reference",
             "(p, forward, up) the vector of the polar value in the frame of forward and up; zero for a zero "
             "forward"},
            &MathLibrary::polar_to_vector_with_reference);
    set.add({"Int64", "(x) x as a 64-bit integer, truncated; the smallest one when out of range"},
            &MathLibrary::to_int64);
    set.add({"slerp", "(a, b, t) the rotation t of the way from a to b, along the shortest arc"},
            &MathLibrary::slerp);
    set.add({"format_float", "(x, digits) x as text with that many digits after the point (0 to 17)"},
            &MathLibrary::format_float);
    set.add({"distance_to_segment", "(point, a, b) the distance from the point to the segment from a to b"},
            &MathLibrary::distance_to_segment);
    set.add({"line_intersection",
             "(p1, p2, q1, q2) the point midway between the closest points of the line through p1 and p2 and "
             "the line through q1 and q2; zero for parallel lines"},
            &MathLibrary::line_intersection);
    set.add({"string_is_good_vector", "(text) whether the text starts with three finite numbers"},
            &MathLibrary::string_is_good_vector);
    set.add({"string_to_vector",
             "(text) the vector of the text's first three numbers (\"1 2 3\"), each wholly a finite number, "
             "apart by spaces; missing ones are 0; any other text is said and answers 0 0 0"},
            &MathLibrary::string_to_vector);
}

}  // namespace kvr::script
