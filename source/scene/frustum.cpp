#include "scene/frustum.h"

namespace kvr {

namespace {

Vector3 rotate(const Vector3& v, const Matrix4& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

}  // namespace

void Frustum::set_perspective(float near_range, float far_range, float h, float v) {
    planes[0] = {{0.0f, 0.0f, -near_range}, {0.0f, 0.0f, -1.0f}};
    planes[1] = {{}, Vector3(-1.0f, 0.0f, -h).normalized()};
    planes[2] = {{}, Vector3(1.0f, 0.0f, -h).normalized()};
    planes[3] = {{}, Vector3(0.0f, 1.0f, -v).normalized()};
    planes[4] = {{}, Vector3(0.0f, -1.0f, -v).normalized()};
    planes[5] = {{0.0f, 0.0f, -far_range}, {0.0f, 0.0f, 1.0f}};
}

void Frustum::set_orthographic(float near_range, float far_range, float x_min, float y_min, float x_max,
                               float y_max) {
    planes[0] = {{0.0f, 0.0f, -near_range}, {0.0f, 0.0f, -1.0f}};
    planes[1] = {{x_min, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    planes[2] = {{x_max, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
    planes[3] = {{0.0f, y_max, 0.0f}, {0.0f, -1.0f, 0.0f}};
    planes[4] = {{0.0f, y_min, 0.0f}, {0.0f, 1.0f, 0.0f}};
    planes[5] = {{0.0f, 0.0f, -far_range}, {0.0f, 0.0f, 1.0f}};
}

void Frustum::transform(const Matrix4& m) {
    for (Plane& plane : planes) {
        plane.point = Vector3::transform(plane.point, m);
        plane.normal = rotate(plane.normal, m);
    }
}

bool Frustum::touches_segment(Vector3 a, Vector3 b, float radius) const {
    float da = 0.0f;
    float db = 0.0f;
    for (const Plane& plane : planes) {
        const Vector3 point = plane.point - plane.normal * radius;
        da = Vector3::dot(a - point, plane.normal);
        db = Vector3::dot(b - point, plane.normal);
        if (da < 0.0f && db < 0.0f) return false;
        if (da < 0.0f || db < 0.0f) {
            const Vector3 along = b - a;
            const float t = -da / Vector3::dot(along, plane.normal);
            const Vector3 crossing = a + along * t;
            (da < 0.0f ? a : b) = crossing;
        }
    }
    return da > 0.0f || db > 0.0f;
}

}  // namespace kvr
