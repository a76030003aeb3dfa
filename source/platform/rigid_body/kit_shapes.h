// The kit's collision shapes, in metres.
//
// Every shape is a reference-counted kit object (kit_base.h); a container
// (list, transform, mesh tree, welder) holds one reference to each child. The
// shapes keep the values they were made from, which the mass properties
// and the shape builders read back through kind() and the accessors.
//
// Makers answer null, and report through the kit's error handler, for
// values the kit cannot use (a radius or half extent that is not positive
// and finite, a mesh index out of range, too few hull points).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "platform/rigid_body/kit_base.h"
#include "platform/rigid_body/kit_types.h"

class btCollisionObject;
class btCollisionShape;
struct btTriangleInfoMap;

namespace kvr::rigid_body {

enum class ShapeKind : std::int32_t {
    sphere,
    box,
    capsule,
    triangle,
    convex_vertices,
    multi_sphere,
    list,
    transform,
    triangle_mesh,
    mopp_tree,
    welder,  // a mesh tree whose inner edges are welded (its one child)
    plane,
    height_field,
    empty,  // no collision (the world's fixed body)
};

class Shape : public ReferencedObject {
public:
    ~Shape() override;
    ShapeKind kind() const { return kind_; }
    // The axis-aligned box around the shape in its own frame.
    void local_bounds(Vector4& minimum, Vector4& maximum) const;

    // Whether a welder is in the shape's tree: a body of it has its
    // contacts welded (WelderShape).
    bool welds() const { return welds_; }

    // The Bullet shape, for the kit's own use.
    btCollisionShape* native() const { return native_; }

protected:
    explicit Shape(ShapeKind kind) : kind_(kind) {}
    void set_native(btCollisionShape* native) { native_ = native; }
    void set_welds(bool welds) { welds_ = welds; }

private:
    ShapeKind kind_;
    bool welds_ = false;
    btCollisionShape* native_ = nullptr;
};

class SphereShape final : public Shape {
public:
    static SphereShape* create(float radius);
    float radius() const { return radius_; }

private:
    explicit SphereShape(float radius);
    float radius_;
};

class BoxShape final : public Shape {
public:
    static BoxShape* create(const Vector4& half_extents);
    const Vector4& half_extents() const { return half_extents_; }

private:
    explicit BoxShape(const Vector4& half_extents);
    Vector4 half_extents_;
};

// The segment a-b swept by a sphere of the radius.
class CapsuleShape final : public Shape {
public:
    static CapsuleShape* create(const Vector4& a, const Vector4& b, float radius);
    const Vector4& vertex(int i) const { return vertices_[i]; }
    float radius() const { return radius_; }

private:
    CapsuleShape(const Vector4& a, const Vector4& b, float radius);
    ~CapsuleShape() override;
    Vector4 vertices_[2];
    float radius_;
    btCollisionShape* capsule_ = nullptr;
};

// A triangle thickened by its radius (0 allowed: a flat plate).
class TriangleShape final : public Shape {
public:
    static TriangleShape* create(const Vector4& a, const Vector4& b, const Vector4& c, float radius);
    const Vector4& vertex(int i) const { return vertices_[i]; }
    float radius() const { return radius_; }

private:
    TriangleShape(const Vector4& a, const Vector4& b, const Vector4& c, float radius);
    Vector4 vertices_[3];
    float radius_;
};

// A closed triangle mesh: vertices and triangles of three vertex indices.
struct HullGeometry {
    std::vector<Vector4> vertices;
    std::vector<std::int32_t> triangles;  // three per triangle
};

// The convex hull of the points, wound so that (v1 - v0) x (v2 - v0) points
// out of it. False (geometry emptied) when the points span no volume.
bool build_convex_hull(const Vector4* points, std::int32_t count, HullGeometry& hull);

// The convex hull of the points grown by its radius (the skin the kit
// collides with around the hull); the kept vertices are the hull's. A
// radius below 0 is taken as 0.
class ConvexVerticesShape final : public Shape {
public:
    // The kit's own skin, for hulls whose maker asks for none.
    static constexpr float default_radius = 0.04f;
    static ConvexVerticesShape* create(const Vector4* points, std::int32_t count,
                                       float radius = default_radius);
    const std::vector<Vector4>& vertices() const { return vertices_; }

private:
    ConvexVerticesShape();
    std::vector<Vector4> vertices_;
};

class MultiSphereShape final : public Shape {
public:
    struct Sphere {
        Vector4 centre;
        float radius = 0.0f;
    };
    static MultiSphereShape* create(const std::vector<Sphere>& spheres);
    const std::vector<Sphere>& spheres() const { return spheres_; }

private:
    explicit MultiSphereShape(const std::vector<Sphere>& spheres);
    std::vector<Sphere> spheres_;
};

// Children in the list's own frame. Keys run 0 .. child_count() - 1.
class ListShape final : public Shape {
public:
    static ListShape* create(const std::vector<Shape*>& children);
    ~ListShape() override;
    std::int32_t child_count() const { return static_cast<std::int32_t>(children_.size()); }
    Shape* child(std::int32_t key) const { return children_[static_cast<std::size_t>(key)]; }

private:
    ListShape();
    std::vector<Shape*> children_;
};

// The child placed by a transform.
class TransformShape final : public Shape {
public:
    static TransformShape* create(Shape* child, const Transform& transform);
    ~TransformShape() override;
    Shape* child() const { return child_; }
    const Transform& transform() const { return transform_; }

private:
    TransformShape(Shape* child, const Transform& transform);
    Shape* child_;
    Transform transform_;
};

// Vertices and triangles of a triangle mesh with a per-axis scale and a
// radius for its triangles. Alone it is no collision shape: a MoppTreeShape
// wraps it.
class TriangleMeshShape final : public Shape {
public:
    static TriangleMeshShape* create(const std::vector<Vector4>& vertices,
                                     const std::vector<std::int32_t>& triangles, const Vector4& scale,
                                     float radius);
    ~TriangleMeshShape() override;
    std::int32_t triangle_count() const { return static_cast<std::int32_t>(triangles_.size() / 3); }
    // The triangle's scaled vertices.
    void triangle(std::int32_t index, Vector4& a, Vector4& b, Vector4& c) const;
    float radius() const { return radius_; }
    // The box around the scaled vertices.
    void mesh_bounds(Vector4& minimum, Vector4& maximum) const;

    const Vector4& scale() const { return scale_; }
    // The unscaled arrays, x, y, z per vertex and three vertex numbers per
    // triangle (all checked against the vertices), for the kit's own use.
    const float* vertex_data() const { return vertices_.data(); }
    const std::int32_t* triangle_data() const { return triangles_.data(); }

    // The Bullet mesh interface, for the kit's own use.
    void* native_mesh() const { return mesh_; }

private:
    TriangleMeshShape();
    std::vector<float> vertices_;  // x, y, z per vertex
    std::vector<std::int32_t> triangles_;
    Vector4 scale_;
    float radius_ = 0.0f;
    void* mesh_ = nullptr;
};

class MoppCode;

// A triangle mesh with its compiled tree (MoppCode, kit_mopp.h).
class MoppTreeShape final : public Shape {
public:
    // Null when the code was built for another mesh.
    static MoppTreeShape* create(TriangleMeshShape* mesh, MoppCode* code);
    ~MoppTreeShape() override;

    // Each triangle whose bounds meet the box (the shape's own frame and
    // scale), in the tree's order: visit(index, a, b, c) with its index and
    // its scaled vertices. The visitor is called in place (decals gather
    // tens of triangles a box, many boxes a frame).
    template <class Visit>
    void triangles_in_box(const Vector4& minimum, const Vector4& maximum, Visit&& visit) const {
        triangles_in_box(
            minimum, maximum,
            [](void* context, std::int32_t index, const Vector4& a, const Vector4& b, const Vector4& c) {
                (*static_cast<std::remove_reference_t<Visit>*>(context))(index, a, b, c);
            },
            const_cast<void*>(static_cast<const void*>(&visit)));
    }
    using TriangleCall = void (*)(void* context, std::int32_t index, const Vector4& a, const Vector4& b,
                                  const Vector4& c);
    void triangles_in_box(const Vector4& minimum, const Vector4& maximum, TriangleCall call, void* context) const;
    // The same triangles for a caller in other units, written straight
    // into the caller's run: each as nine packed floats, the three
    // vertices' x, y, z, scaled, times `factor` (the values the call above
    // hands over, times `factor`). `corners` has room for `capacity`
    // triangles and is written bytewise, so it may be the caller's own
    // array of trivially copyable nine-float triangles; full(context, count)
    // takes each filled run and, at the end, the rest. One call a run and
    // no copy keep a gather near the tree's own walk.
    struct TriangleRun {
        void* corners = nullptr;
        int capacity = 0;
        void (*full)(void* context, int count) = nullptr;
        void* context = nullptr;
    };
    void triangles_in_box(const Vector4& minimum, const Vector4& maximum, float factor, const TriangleRun& run) const;
    // The smallest fraction of the segment at which it meets a triangle
    // (either face); 1 when it meets none.
    float segment_fraction(const Vector4& from, const Vector4& to) const;
    TriangleMeshShape* mesh() const { return mesh_; }
    MoppCode* code() const { return code_; }

private:
    MoppTreeShape(TriangleMeshShape* mesh, MoppCode* code);
    TriangleMeshShape* mesh_;
    MoppCode* code_;
};

// A mesh tree whose triangles' shared edges are welded: a body that slides
// across the mesh meets an inner edge as the surface on both sides of it,
// never as a corner that kicks it off the surface (Bullet's internal-edge
// correction of each new contact point with the mesh). Its one child is the
// tree, which it holds; it reads the tree's mesh and code, so a tree may be
// welded by several welders and used alone at once. A rigid body whose
// shape holds a welder (Shape::welds) has its contacts with it welded;
// nothing more is asked of its maker. Docs: rigid_body_kit.md.
class WelderShape final : public Shape {
public:
    // Null, reported, for a child that is not a mesh tree.
    static WelderShape* create(MoppTreeShape* tree);
    ~WelderShape() override;
    MoppTreeShape* child() const { return tree_; }

private:
    explicit WelderShape(MoppTreeShape* tree);
    MoppTreeShape* tree_;
    // The edges' angles, by triangle, which the correction reads.
    btTriangleInfoMap* edges_ = nullptr;
    // Carries this welder's mesh to Bullet's correction, which looks for
    // the mesh as the shape of the whole object (kit_shapes.cpp).
    btCollisionObject* stand_in_ = nullptr;
    friend struct WeldedContacts;
};

// The half space below n . p = distance (n normalised by the maker).
class PlaneShape final : public Shape {
public:
    static PlaneShape* create(const Vector4& normal, float distance);
    const Vector4& normal() const { return normal_; }
    float distance() const { return distance_; }

private:
    PlaneShape(const Vector4& normal, float distance);
    Vector4 normal_;
    float distance_;
};

struct HeightFieldSettings {
    std::int32_t resolution_x = 2;          // grid points along x
    std::int32_t resolution_z = 2;          // grid points along z
    Vector4 scale{1.0f, 1.0f, 1.0f, 0.0f};  // grid spacing along x and z; y scales the heights
    float minimum_height = 0.0f;
    float maximum_height = -1.0f;
};

// A grid of heights along y that the owner supplies through height(x, z),
// grid point (x, z) standing at (x * scale.x, height * scale.y, z *
// scale.z). Each cell is two triangles split along the diagonal from
// (x + 1, z) to (x, z + 1). The heights must lie within the settings'
// range, which bounds the shape for the broadphase.
//
// A ray that strikes it reports, as the kit this layer stands for does, a
// vector that lies in the surface: the downhill direction in the world's
// vertical plane (z up), which turned up by 90 degrees in that plane gives
// the surface normal; a level surface reports (1, 0, 0). The ray output
// marks such hits (RayOutput::height_field).
class HeightFieldShape : public Shape {
public:
    ~HeightFieldShape() override;
    // Height at a grid point, kit units before the y scale; asked only for
    // points of the grid.
    virtual float height(std::int32_t x, std::int32_t z) const = 0;
    const HeightFieldSettings& settings() const { return settings_; }

protected:
    HeightFieldShape();
    // False, reported, for fewer than two points along an axis, a spacing
    // that is not positive and finite, or a range that is not finite.
    bool build(const HeightFieldSettings& settings);

private:
    HeightFieldSettings settings_;
    btCollisionShape* grid_ = nullptr;
};

}  // namespace kvr::rigid_body
