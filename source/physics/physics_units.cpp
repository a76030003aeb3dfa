#include "physics/physics_units.h"

#include <cstring>

namespace kvr {

void to_havok_vector(rigid_body::Vector4& out, const Vector3& v) {
    out = {v.x * physics_scale, v.y * physics_scale, v.z * physics_scale, physics_scale * 0.0f};
}

void from_havok_vector(Vector3& out, const rigid_body::Vector4& v) {
    out = {v.x * physics_inverse_scale, v.y * physics_inverse_scale, v.z * physics_inverse_scale};
}

void from_havok_transform(Matrix4& out, const rigid_body::Transform& t) {
    // The kit's columns are the images of the axes, the engine's rows. Each
    // row is written whole: a caller that reads the matrix back in wider
    // loads than single floats would otherwise wait on every store.
    for (int axis = 0; axis < 3; ++axis) {
        const rigid_body::Vector4& c = t.rotation.column[axis];
        const float row[4] = {c.x, c.y, c.z, 0.0f};
        std::memcpy(out.m[axis], row, sizeof(row));
    }
    const rigid_body::Vector4& p = t.translation;
    const float row[4] = {p.x * physics_inverse_scale, p.y * physics_inverse_scale, p.z * physics_inverse_scale, 1.0f};
    std::memcpy(out.m[3], row, sizeof(row));
}

void to_havok_transform(rigid_body::Transform& out, const Matrix4& m) {
    GQuat q;
    q.set_from_matrix(m);
    const Matrix4 rotation = q.to_matrix();
    for (int axis = 0; axis < 3; ++axis) {
        out.rotation.column[axis] = {rotation.m[axis][0], rotation.m[axis][1], rotation.m[axis][2], 0.0f};
    }
    to_havok_vector(out.translation, Vector3(m.m[3][0], m.m[3][1], m.m[3][2]));
}

}  // namespace kvr
