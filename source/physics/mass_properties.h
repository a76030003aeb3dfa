// Mass properties of collision shapes: volume, mass, centre of mass and
// inertia tensor at uniform density.
//
// The body-description builder asks for a shape's properties at unit mass
// (of_shape), scales them to the body's mass, shifts inertia for shapes
// away from the body's origin and combines parts. Leaves are spheres,
// boxes, capsules, thick triangles and convex hulls; containers (lists,
// transforms, multi-spheres, triangle meshes and their compiled trees) sum
// their children; planes and other kinds add nothing. Closed polyhedra
// (hulls, thick triangles) use Mirtich's polyhedral mass properties (1996).
//
// Values are in the kit's units (metres, kilograms). The inertia tensor is
// symmetric, about the centre of mass, in the shape's frame, stored as three
// rows. The fourth component of every vector means nothing.
//
// The of_* makers answer MassResult::failure, leaving the output as it was,
// for a mass that is not positive, a radius that is not positive, a
// negative thickness, points that span no volume, or a polyhedron without
// volume. Plain functions; any thread (no shared scratch state).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/rigid_body/kit_shapes.h"
#include "platform/rigid_body/kit_types.h"

namespace kvr {

enum class MassResult : std::int32_t { success = 0, failure = 1 };

struct PolyhedronGeometry {
    std::vector<rigid_body::Vector4> vertices;
    // Wound so that (v1 - v0) x (v2 - v0) points out of the solid.
    std::vector<std::array<std::int32_t, 3>> triangles;
};

struct MassElement;

struct MassProperties {
    using Vector4 = rigid_body::Vector4;

    float volume = 0.0f;
    float mass = 0.0f;
    Vector4 center;
    Vector4 inertia[3];

    // The whole shape scaled to the mass; the output is not written when the
    // shape has no volume.
    static void of_shape(const rigid_body::Shape& shape, float mass, MassProperties& out);
    // Adds the shape's unit-density properties, placed by the transform.
    static void accumulate_shape(const rigid_body::Shape& shape, const rigid_body::Transform& transform,
                                 MassProperties& accumulated);

    static MassResult of_sphere(float radius, float mass, MassProperties& out);
    static MassResult of_box(const Vector4& half_extents, float mass, MassProperties& out);
    static MassResult of_capsule(const Vector4& a, const Vector4& b, float radius, float mass, MassProperties& out);
    static MassResult of_triangle(const Vector4& a, const Vector4& b, const Vector4& c, float mass, float thickness,
                                  MassProperties& out);
    // Points of three floats, `stride` bytes apart.
    static MassResult of_convex_vertices(const float* points, std::int32_t stride, std::int32_t count, float mass,
                                         MassProperties& out);
    static MassResult of_polyhedron(const PolyhedronGeometry& geometry, float mass, MassProperties& out);
    // Fails, writing nothing, when the masses do not sum above 0.
    static MassResult combine(const std::vector<MassElement>& elements, MassProperties& out);

    // Mass and inertia times the factor; volume and centre stay.
    static void scale(float factor, MassProperties& properties);
    // I += m (|d|^2 E - d d^T): the inertia about a point at -d from the
    // centre of mass.
    static void shift_inertia_from_centre(const Vector4& d, float mass, Vector4 (&inertia)[3]);
    // I -= m (|d|^2 E - d d^T).
    static void shift_inertia_to_centre(const Vector4& d, float mass, Vector4 (&inertia)[3]);
};

struct MassElement {
    MassProperties properties;
    rigid_body::Transform transform;
};

}  // namespace kvr
