// The view volume of a camera: six planes in world space.
//
// Each plane is a point on it and a normal that points into the volume; a
// point q is inside a plane when (q - point) . normal >= 0. Plane order:
// 0 near, 1-4 the sides, 5 far. The camera sets the planes in its local
// space (looking along -z) and carries them into world space; the culling
// and shadow code test against them.
//
// Plain values; any thread.
#pragma once

#include <array>

#include "utility/math/math_types.h"

namespace kvr {

class Frustum {
public:
    struct Plane {
        Vector3 point;
        Vector3 normal;
    };

    // Local planes of a perspective view with horizontal and vertical
    // half-extents h and v at depth 1.
    void set_perspective(float near_range, float far_range, float h, float v);
    // Local planes of an orthographic view of the rectangle.
    void set_orthographic(float near_range, float far_range, float x_min, float y_min, float x_max,
                          float y_max);
    // Points with translation (p x m); normals by the upper 3 x 3 only, not
    // normalised again.
    void transform(const Matrix4& m);

    // Whether the segment, widened by radius, reaches into the volume: each
    // plane moved outward by radius clips the segment, which is lost when
    // both ends lie behind one plane; at the end, whether an end lies
    // strictly in front of the last plane.
    bool touches_segment(Vector3 a, Vector3 b, float radius) const;

    std::array<Plane, 6> planes{};
};

}  // namespace kvr
