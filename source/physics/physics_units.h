// Engine units and the rigid-body kit's units.
//
// Engine lengths are centimetres (positions, translations, linear
// velocities in cm/s, accelerations in cm/s^2); the kit's are metres. Values
// into the kit are multiplied by the physics scale, 0.01; values out of it by
// 100 (the constant, not the reciprocal of the scale). Rotations, masses,
// angles and times cross unchanged; forces, torques and impulses from the
// scripts are already kit units.
//
// Plain functions over values; any thread. Nothing throws.
#pragma once

#include "platform/rigid_body/kit_types.h"
#include "utility/math/math_types.h"

namespace kvr {

// Metres per engine unit, fixed for the run.
inline constexpr float physics_scale = 0.01f;
// Engine units per metre.
inline constexpr float physics_inverse_scale = 100.0f;
// The engine's default gravity, engine units per second squared.
inline constexpr Vector3 default_gravity{0.0f, 0.0f, -982.0f};

// x, y and z times the scale; w is 0.
void to_havok_vector(rigid_body::Vector4& out, const Vector3& v);
// x, y and z times 100; w is dropped.
void from_havok_vector(Vector3& out, const rigid_body::Vector4& v);
// The rotation unchanged, the translation times 100.
void from_havok_transform(Matrix4& out, const rigid_body::Transform& t);
// The rotation of the matrix's quaternion (so a scaled or sheared matrix
// gives a pure rotation), the translation through to_havok_vector.
void to_havok_transform(rigid_body::Transform& out, const Matrix4& m);

// The same conversions as values.
// Built in place, so that a caller keeps the result in registers.
inline rigid_body::Vector4 to_havok(const Vector3& v) {
    return {v.x * physics_scale, v.y * physics_scale, v.z * physics_scale, 0.0f};
}
inline Vector3 from_havok(const rigid_body::Vector4& v) {
    Vector3 out;
    from_havok_vector(out, v);
    return out;
}

// A GQuat and the kit's quaternion share their components.
inline rigid_body::Quaternion to_havok_quaternion(const GQuat& q) { return {q.x, q.y, q.z, q.w}; }
inline GQuat from_havok_quaternion(const rigid_body::Quaternion& q) { return {q.x, q.y, q.z, q.w}; }

}  // namespace kvr
