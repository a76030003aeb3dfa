// The kit's value types: four-component vectors, quaternions and rigid
// transforms, in metres. Plain data, column-vector convention: a rotation
// holds the images of the x, y and z axes as its three columns, and a point
// p maps to rotation * p + translation.
//
// Nothing here throws; main thread or any, they are values.
#pragma once

namespace kvr::rigid_body {

struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

// (x, y, z, w), scalar last, as the engine's quaternion.
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

struct Rotation {
    Vector4 column[3] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};

    // Element at row r, column c.
    float at(int r, int c) const {
        const Vector4& v = column[c];
        return r == 0 ? v.x : (r == 1 ? v.y : v.z);
    }
};

struct Transform {
    Rotation rotation;
    Vector4 translation;
};

inline Vector4 rotate(const Rotation& r, const Vector4& v) {
    return {r.column[0].x * v.x + r.column[1].x * v.y + r.column[2].x * v.z,
            r.column[0].y * v.x + r.column[1].y * v.y + r.column[2].y * v.z,
            r.column[0].z * v.x + r.column[1].z * v.y + r.column[2].z * v.z, 0.0f};
}

inline Vector4 transform_point(const Transform& t, const Vector4& p) {
    const Vector4 r = rotate(t.rotation, p);
    return {r.x + t.translation.x, r.y + t.translation.y, r.z + t.translation.z, 0.0f};
}

// a after b: the point goes through b first.
inline Transform multiply(const Transform& a, const Transform& b) {
    Transform out;
    for (int c = 0; c < 3; ++c) out.rotation.column[c] = rotate(a.rotation, b.rotation.column[c]);
    out.translation = transform_point(a, b.translation);
    return out;
}

}  // namespace kvr::rigid_body
