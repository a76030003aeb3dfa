// The script members of MathLibrary.
#include "script/libraries/math_library.h"

#include "script/member_binding.h"

namespace kvr::script {

void MathLibrary::register_members(MemberSet& set) {
    const std::vector<ScriptValue> zero{ScriptValue::from_int(0)};
    set.add("pow", &MathLibrary::pow);
    set.add("exp", &MathLibrary::exp);
    set.add("ln", &MathLibrary::ln);
    set.add("cos", &MathLibrary::cos);
    set.add("sin", &MathLibrary::sin);
    set.add("tan", &MathLibrary::tan);
    set.add("acos", &MathLibrary::acos);
    set.add("asin", &MathLibrary::asin);
    set.add("atan", &MathLibrary::atan);
    set.add("atan2", &MathLibrary::atan2);
    set.add("sqrt", &MathLibrary::sqrt);
    set.add("floor", &MathLibrary::floor);
    set.add("round", &MathLibrary::round);
    set.add("ceil", &MathLibrary::ceil);
    set.add("rand", &MathLibrary::rand);
    set.add("abs", &MathLibrary::abs);
    set.add("sign", &MathLibrary::sign);
    set.add("clamp", &MathLibrary::clamp);
    set.add("lerp", &MathLibrary::lerp);
    set.add("step", &MathLibrary::step);
    set.add("normalize", &MathLibrary::normalize);
    set.add("cross", &MathLibrary::cross);
    set.add("dot", &MathLibrary::dot);
    set.add("spread", &MathLibrary::spread);
    set.add("Vector3", &MathLibrary::make_vector);
    set.add("random_orthogonal", &MathLibrary::random_orthogonal);
    set.add("rotate_with", &MathLibrary::rotate_with);
    set.add("vector_angle", &MathLibrary::vector_angle);
    set.add("RotationYPR", &MathLibrary::yaw_pitch_roll);
    set.add("RotationAA", &MathLibrary::vector_rotation);
    set.add("RotationLA", &MathLibrary::look_at);
    set.add("yaw_pitch_roll", &MathLibrary::yaw_pitch_roll);
    set.add("vector_rotation", &MathLibrary::vector_rotation);
    set.add("look_at", &MathLibrary::look_at);
    set.add_with_defaults("random_rotation_x", &MathLibrary::random_rotation_x, zero);
    set.add_with_defaults("random_rotation_y", &MathLibrary::random_rotation_y, zero);
    set.add_with_defaults("random_rotation_z", &MathLibrary::random_rotation_z, zero);
    set.add_with_defaults("rotation_xyz", &MathLibrary::rotation_xyz, zero);
    set.add("polar", &MathLibrary::make_polar);
    set.add("vector_to_polar", &MathLibrary::vector_to_polar);
    set.add("polar_to_vector", &MathLibrary::polar_to_vector);
    set.add("vector_to_polar_with_reference", &MathLibrary::vector_to_polar_with_reference);
    set.add("polar_to_vector_with_reference", &MathLibrary::polar_to_vector_with_reference);
    set.add("Int64", &MathLibrary::to_int64);
    set.add("slerp", &MathLibrary::slerp);
    set.add("format_float", &MathLibrary::format_float);
    set.add("distance_to_segment", &MathLibrary::distance_to_segment);
    set.add("line_intersection", &MathLibrary::line_intersection);
    set.add("string_is_good_vector", &MathLibrary::string_is_good_vector);
    set.add("string_to_vector", &MathLibrary::string_to_vector);
}

}  // namespace kvr::script
