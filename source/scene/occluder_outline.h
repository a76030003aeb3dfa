// The screen outline of an occluder, and how much of the screen it covers.
//
// An occluder is an upright, unscaled box: an object's bounding box placed
// by its world transform. Its outline for a camera is a convex six-point
// shape on the screen that the box certainly covers: top, top_right,
// bottom_right, bottom, bottom_left, top_left, clockwise as seen on the
// screen, all at the box's farthest depth. Points are (x, y, depth) in the
// camera's screen coordinates: x to the right, y downward, the visible view
// from -1 to 1 on both axes, depth the distance in front of the camera.
//
// make_outline gives no valid outline for an object tilted too far from
// upright (its z axis's z below 0.7), a scaled one (an axis's squared
// length off 1 by more than 0.01), or one behind the camera; a box the
// camera stands in is shrunk to start 1 unit in front of it. merge_outlines
// joins two outlines whose boundaries cross in two distinct points into
// one. visible_area measures the part inside the screen square (a full
// screen measures 4): wholly on-screen outlines directly, others by
// clipping their triangles at the four screen edges.
//
// Degenerate projections (equal y or x where the construction divides by
// their difference) give no valid outline rather than non-finite points.
//
// Plain functions; any thread. Nothing here throws.
#pragma once

#include <array>

#include "utility/math/math_types.h"

namespace kvr {

class Camera;
class Object3D;

namespace occluder {

struct Outline {
    Vector3 top;
    Vector3 top_right;
    Vector3 bottom_right;
    Vector3 bottom;
    Vector3 bottom_left;
    Vector3 top_left;
    bool valid = false;

    // Points 0-5 in the order above.
    const Vector3& point(int i) const;
    float left() const;
    float right() const;
    float width() const { return right() - left(); }
    float height() const { return bottom.y - top.y; }
};

struct Triangle {
    std::array<Vector3, 3> p;
};

Outline make_outline(const Camera& camera, const Object3D& object);
Outline merge_outlines(const Outline& a, const Outline& b);
// True when exactly two distinct crossing points of the boundaries were
// found (points closer than 0.01 in every coordinate count as one; of three
// or more, the two farthest apart).
bool outline_crossings(const Outline& a, const Outline& b, Vector3& first, Vector3& second);
// Whether the segments meet in x and y; the point takes the largest depth
// of the four ends.
bool intersect_segments(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1, Vector3& out);
// 0 or more; 0 for an outline that is not valid.
float visible_area(const Outline& outline);
// Heron's formula over all three coordinates; 0 for a flat triangle.
float triangle_area(const Vector3& a, const Vector3& b, const Vector3& c);

}  // namespace occluder
}  // namespace kvr
