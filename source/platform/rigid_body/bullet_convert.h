// Conversions between the kit's value types and Bullet's, for the kit's
// own files.
#pragma once

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cmath>

#include "platform/rigid_body/kit_types.h"

namespace kvr::rigid_body {

inline btVector3 to_bullet(const Vector4& v) { return {v.x, v.y, v.z}; }
inline Vector4 from_bullet(const btVector3& v) { return {v.x(), v.y(), v.z(), 0.0f}; }
inline btQuaternion to_bullet(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion from_bullet(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

inline btMatrix3x3 to_bullet(const Rotation& r) {
    return {r.at(0, 0), r.at(0, 1), r.at(0, 2), r.at(1, 0), r.at(1, 1), r.at(1, 2), r.at(2, 0), r.at(2, 1), r.at(2, 2)};
}

inline Rotation from_bullet(const btMatrix3x3& m) {
    Rotation r;
    for (int c = 0; c < 3; ++c) r.column[c] = from_bullet(m.getColumn(c));
    return r;
}

inline btTransform to_bullet(const Transform& t) { return btTransform(to_bullet(t.rotation), to_bullet(t.translation)); }
inline Transform from_bullet(const btTransform& t) { return {from_bullet(t.getBasis()), from_bullet(t.getOrigin())}; }

inline bool finite(float v) { return std::isfinite(v); }
inline bool finite(const Vector4& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
inline bool finite(const Quaternion& q) { return finite(q.x) && finite(q.y) && finite(q.z) && finite(q.w); }

}  // namespace kvr::rigid_body
