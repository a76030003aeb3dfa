// Blends of two camera states, for the controllers that smooth their
// placements: (x, y, angle) triples, vectors that turn at a constant angular
// rate while their length changes linearly, spherical triples, and a step
// of at most a given size towards a goal.
//
// Pure functions; any thread. Angles are radians; weights are not clamped
// unless said. Nothing throws.
#pragma once

#include "utility/math/math_types.h"

// An (x, y, angle) triple.
struct XYAngle {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
};

// A spherical triple: r the length, theta the elevation asin(z / r), phi the
// azimuth atan2(y, x). Its vector is (r cos theta cos phi, r cos theta sin
// phi, r sin theta).
struct Spherical {
    float r = 0.0f;
    float theta = 0.0f;
    float phi = 0.0f;

    kvr::Vector3 to_vector() const;
    // r = |v|; theta = phi = 0 for a zero vector.
    static Spherical from_vector(const kvr::Vector3& v);
};

namespace kvr {

// Component-wise, with the start angle first brought within pi of the end
// angle so that it turns the shorter way; the result angle is not wrapped.
XYAngle interpolate_xy_angle(XYAngle from, XYAngle to, float t);
// The direction turns in the plane of a and b at a constant rate, the length
// changes linearly; opposite directions turn about an axis of their own
// choosing. t = 0 gives a, t = 1 gives b.
Vector3 interpolate_vector(Vector3 a, Vector3 b, float t);
// interpolate_vector by a path length instead of a weight: the weight is
// distance over the length of the whole path, clamped to 0..1.
Vector3 interpolate_vector_by_distance(Vector3 a, Vector3 b, float distance);
// interpolate_vector of the triples' vectors, turned back into a triple.
Spherical interpolate_spherical(Spherical from, Spherical to, float t);
// Towards `to` by at most step1 in x and step2 in y and in the angle (which
// turns the shorter way).
XYAngle step_xy_angle(XYAngle from, XYAngle to, float step1, float step2);

}  // namespace kvr
