#include "physics/physics_units.h"

namespace kvr {

void to_havok_vector(rigid_body::Vector4& out, const Vector3& v) {
    out = {v.x * physics_scale, v.y * physics_scale, v.z * physics_scale, physics_scale * 0.0f};
}

void from_havok_vector(Vector3& out, const rigid_body::Vector4& v) {
    out = {v.x * physics_inverse_scale, v.y * physics_inverse_scale, v.z * physics_inverse_scale};
}

void from_havok_transform(Matrix4& out, const rigid_body::Transform& t) {
    // The kit's columns are the images of the axes, the engine's rows.
    out = Matrix4();
    for (int axis = 0; axis < 3; ++axis) {
        const rigid_body::Vector4& c = t.rotation.column[axis];
        out.m[axis][0] = c.x;
        out.m[axis][1] = c.y;
        out.m[axis][2] = c.z;
        out.m[axis][3] = 0.0f;
    }
    Vector3 position;
    from_havok_vector(position, t.translation);
    out.m[3][0] = position.x;
    out.m[3][1] = position.y;
    out.m[3][2] = position.z;
    out.m[3][3] = 1.0f;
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
