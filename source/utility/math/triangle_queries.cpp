#include "utility/math/triangle_queries.h"

#include <algorithm>

namespace kvr {

Vector3 triangle_normal(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 n = Vector3::cross(c - a, b - a);
    return n.length() < 0.0001f ? Vector3{} : n.normalized();
}

Vector3 closest_point_on_triangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& point) {
    const Vector3 n = triangle_normal(a, b, c);
    Vector3 p = point - n * Vector3::dot(point - a, n);
    const Vector3* const corners[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        const Vector3& e = *corners[i];
        const Vector3& f = *corners[(i + 1) % 3];
        const Vector3& g = *corners[(i + 2) % 3];
        const Vector3 edge = f - e;
        // p is on the far side of the edge from the opposite corner.
        if (Vector3::dot(Vector3::cross(edge, g - e), Vector3::cross(edge, p - e)) > 0.0f) continue;
        const float length_squared = edge.length_squared();
        const float t = length_squared > 0.0f ? Vector3::dot(p - e, edge) / length_squared : 0.0f;
        p = e + edge * std::clamp(t, 0.0f, 1.0f);
    }
    return p;
}

}  // namespace kvr
