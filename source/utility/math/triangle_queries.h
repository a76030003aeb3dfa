// Two queries on a triangle given as three corners A, B, C: its normal and
// the point of it nearest to a given point. The camera's placement and the
// mesh-crawling mover ask them for every triangle of a mesh.
//
// Pure functions; any thread.
#pragma once

#include "utility/math/math_types.h"

namespace kvr {

// ((C - A) x (B - A)) normalised; (0, 0, 0) when that cross product is
// shorter than 0.0001 (a degenerate triangle).
Vector3 triangle_normal(const Vector3& a, const Vector3& b, const Vector3& c);

// The point projected onto the triangle's plane, then pulled onto each edge
// (A-B, B-C, C-A, in this order) that it lies outside of; with a degenerate
// triangle the point is not projected.
Vector3 closest_point_on_triangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& point);

}  // namespace kvr
