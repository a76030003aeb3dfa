// The decal projector: an oriented box in the world (or on a moving object)
// that turns surface triangles into textured triangles.
//
// A decal type variation owns one projector. For each decal the placer aims
// it (aim), asks for the world box to search (bounds), points `next` at the
// stage that keeps the result (the decal producer, or a model builder) and
// feeds it every surface triangle near the box (collect). The projector
// rejects triangles facing the wrong way or at the wrong angle, maps every
// vertex into the box's texture square, pushes the triangle `zbias` units
// towards the projector and clips it to 0 < u < 1, 0 < v < 1 before handing
// the pieces on, in the input's winding. Afterwards `fit_flags` tells which
// corners of the texture square landed on a triangle (15: all four) and
// `nearest_distance` how close the nearest accepted triangle came.
//
// Positions arrive in the frame of `attach` when there is one (the decals
// follow it) and in world space otherwise; the tests and texture mapping
// run in world space. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "utility/math/math_types.h"
#include "utility/objects/collector.h"

namespace kvr {

class Object3D;
class XMLNode;

struct TexturedVertex {
    Vector3 position;
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;
};

// What the projector hands on: positions in the attach object's frame (or
// world space) with their texture coordinates.
struct TexturedTriangle {
    TexturedVertex vertex[3];
};

namespace decal_producer {
// One surface triangle near a decal, as the surfaces gather it.
struct Triangle {
    Vector3 position[3];
};
}  // namespace decal_producer

// A world-axis box, maximum corner first; empty while min exceeds max on
// any axis (the box a projector starts from).
struct DecalBox {
    Vector3 max{-1.0f, -1.0f, -1.0f};
    Vector3 min{1.0f, 1.0f, 1.0f};

    bool empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    // An empty box becomes the point; otherwise each axis grows as needed.
    void add(const Vector3& point);
};

class DecalProjector final : public Collector<decal_producer::Triangle>, public Generator<TexturedTriangle> {
public:
    enum Projection : std::int32_t { linear = 0, scaled = 1, planar = 2 };
    static constexpr std::uint32_t all_corners_fit = 15;
    static constexpr float no_distance = 3.4028235e38f;

    // Reads the projection parameters of a decal type or variation element;
    // absent attributes, and names of "projection" or "only_on" that are not
    // listed, leave the fields as they are. "zbias" adds to the bias.
    void load(const XMLNode& element);

    // Prepares one placement: the frame of the box, a random size between
    // size_min and size_max (one draw of the engine's random generator), and
    // fresh fit flags and distance.
    void aim(Object3D* attach, const Vector3& position, const Vector3& direction, const Vector3& tangent);

    // The world-axis box the surfaces search: twice the half-size box
    // around `position` (whole sizes on each side).
    DecalBox bounds() const;

    void finish(bool flag) override;
    void collect(decal_producer::Triangle triangle) override;
    void collect_run(std::span<const decal_producer::Triangle> triangles) override {
        for (const decal_producer::Triangle& triangle : triangles) DecalProjector::collect(triangle);
    }

    // The texture coordinates (u, v) of a world-space point on a triangle
    // whose plane normal is n, before the pivot is added.
    Vector2 map(const Vector3& point, const Vector3& n) const;

    Collector<TexturedTriangle>* next = nullptr;
    Object3D* attach = nullptr;
    std::int32_t projection = scaled;
    float normal_min_z = -10.0f;
    float normal_max_z = 10.0f;
    float min_angle_sine = 0.01f;
    float max_angle_sine = 10.0f;
    bool backface_culling = true;
    Vector3 size_min{1.0f, 1.0f, 1.0f};
    Vector3 size_max{1.0f, 1.0f, 1.0f};
    Vector3 pivot{0.5f, 0.5f, 0.5f};
    Vector3 size{1.0f, 1.0f, 1.0f};
    Vector3 position;
    Vector3 axis_u;
    Vector3 axis_v;
    Vector3 direction;
    Vector3 bias_direction;
    float zbias = 3.0f;
    bool must_fit = false;
    std::uint32_t fit_flags = 0;
    float nearest_distance = no_distance;
};

}  // namespace kvr
