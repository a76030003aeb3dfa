#include "render/surfaces/decal_projector.h"

#include <algorithm>
#include <cmath>

#include "scene/object_3d.h"
#include "script/interned_name.h"
#include "utility/math/random.h"
#include "xml/finite_attributes.h"
#include "xml/xml_node.h"

namespace kvr {

using script::idstring;
using script::interned;

void DecalBox::add(const Vector3& point) {
    if (empty()) {
        max = point;
        min = point;
        return;
    }
    min = {std::min(min.x, point.x), std::min(min.y, point.y), std::min(min.z, point.z)};
    max = {std::max(max.x, point.x), std::max(max.y, point.y), std::max(max.z, point.z)};
}

namespace {

// Radians per degree, as the decal files' angles are converted.
constexpr float radians_per_angle_degrees = 0.017453292f;

float coordinate(const TexturedVertex& vertex, int axis) { return axis == 0 ? vertex.u : vertex.v; }

TexturedVertex lerp(const TexturedVertex& a, const TexturedVertex& b, float t) {
    return {a.position * (1.0f - t) + b.position * t, a.u * (1.0f - t) + b.u * t, a.v * (1.0f - t) + b.v * t,
            a.w * (1.0f - t) + b.w * t};
}

// One of the four cuts to the open texture square: keeps the side of the
// line u = bound or v = bound where the coordinate passes strictly (no
// tolerance: a vertex on the line is outside), splitting the triangle into
// one or two that keep its winding.
template <int axis, int bound, bool upper>
struct Cut {
    static bool inside(const TexturedVertex& vertex) {
        const float c = coordinate(vertex, axis);
        return upper ? c < static_cast<float>(bound) : c > static_cast<float>(bound);
    }

    // The crossing of the edge from inside vertex a to outside vertex b.
    static TexturedVertex crossing(const TexturedVertex& a, const TexturedVertex& b) {
        const float ca = coordinate(a, axis);
        const float t = (ca - static_cast<float>(bound)) / (ca - coordinate(b, axis));
        return lerp(a, b, t);
    }

    template <class Next>
    static void apply(const TexturedTriangle& triangle, Next&& next) {
        const TexturedVertex* v = triangle.vertex;
        int i = 0;
        while (i < 3 && !inside(v[i])) ++i;
        if (i == 3) return;
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        const bool j_in = inside(v[j]);
        const bool k_in = inside(v[k]);
        if (j_in && k_in) {
            next(triangle);
        } else if (j_in) {
            const TexturedVertex ik = crossing(v[i], v[k]);
            next(TexturedTriangle{{v[i], v[j], ik}});
            next(TexturedTriangle{{crossing(v[j], v[k]), ik, v[j]}});
        } else if (k_in) {
            const TexturedVertex ij = crossing(v[i], v[j]);
            next(TexturedTriangle{{v[i], ij, v[k]}});
            next(TexturedTriangle{{crossing(v[k], v[j]), v[k], ij}});
        } else {
            next(TexturedTriangle{{v[i], crossing(v[i], v[j]), crossing(v[i], v[k])}});
        }
    }
};

void clip_to_square(const TexturedTriangle& triangle, Collector<TexturedTriangle>& out) {
    Cut<0, 0, false>::apply(triangle, [&](const TexturedTriangle& a) {
        Cut<0, 1, true>::apply(a, [&](const TexturedTriangle& b) {
            Cut<1, 0, false>::apply(b, [&](const TexturedTriangle& c) {
                Cut<1, 1, true>::apply(c, [&](const TexturedTriangle& d) { out.collect(d); });
            });
        });
    });
}

// Whether (a, b) lies strictly inside the texture triangle; a degenerate
// one covers nothing.
bool covers(const TexturedTriangle& t, float a, float b) {
    const TexturedVertex& p = t.vertex[0];
    const float dub = t.vertex[1].u - p.u;
    const float dvb = t.vertex[1].v - p.v;
    const float duc = t.vertex[2].u - p.u;
    const float dvc = t.vertex[2].v - p.v;
    const float det = dub * dvc - duc * dvb;
    if (det == 0.0f) return false;
    const float s = ((a - p.u) * dvc - (b - p.v) * duc) / det;
    const float r = ((b - p.v) * dub - (a - p.u) * dvb) / det;
    return s > 0.0f && r > 0.0f && s + r < 1.0f;
}

}  // namespace

void DecalProjector::load(const XMLNode& element) {
    static const idstring projection_names[] = {interned<"linear">(), interned<"scaled">(), interned<"planar">(),
                                                idstring()};
    static const std::int32_t projection_values[] = {linear, scaled, planar};
    element.read_enum(projection, interned<"projection">(), projection_names, projection_values);
    element.read_bool(backface_culling, interned<"backface_culling">());
    float angle = 0.0f;
    if (element.read_float(angle, interned<"min_angle">())) min_angle_sine = std::sin(angle * radians_per_angle_degrees);
    if (element.read_float(angle, interned<"max_angle">())) max_angle_sine = std::sin(angle * radians_per_angle_degrees);

    idstring only_on;
    if (element.read_id(only_on, interned<"only_on">())) {
        if (only_on == interned<"ceiling">()) {
            normal_max_z = -0.5f;
        } else if (only_on == interned<"floor">()) {
            normal_min_z = 0.5f;
        } else if (only_on == interned<"walls">()) {
            normal_min_z = -0.5f;
            normal_max_z = 0.5f;
        }
    }
    element.read_float(normal_min_z, interned<"normal_min_z">());
    element.read_float(normal_max_z, interned<"normal_max_z">());

    Vector3 both;
    // Sizes are checked by the definitions' reader, which leaves out a
    // variation whose sizes are no positive numbers.
    if (element.read_vector3(both, interned<"size">())) {
        size_min = both;
        size_max = both;
    }
    element.read_vector3(size_min, interned<"size_min">());
    element.read_vector3(size_max, interned<"size_max">());
    size = (size_min + size_max) * 0.5f;
    read_finite_vector3(element, pivot, interned<"pivot">(), "Decals");
    float bias = 0.0f;
    if (read_finite_float(element, bias, interned<"zbias">(), "Decals")) zbias += bias;
    element.read_bool(must_fit, interned<"must_fit">());
}

void DecalProjector::aim(Object3D* attach_to, const Vector3& at, const Vector3& along, const Vector3& tangent) {
    attach = attach_to;
    position = at;
    direction = along;
    axis_v = Vector3{} - tangent;
    axis_u = Vector3::cross(axis_v, direction);
    fit_flags = 0;
    nearest_distance = no_distance;
    const float t = static_cast<float>(random_draw()) / static_cast<float>(random_max);
    size = size_min * (1.0f - t) + size_max * t;

    bias_direction = Vector3{} - direction;
    if (attach != nullptr) {
        // Into the attach object's frame, where the triangles are kept.
        Matrix4 rotation = attach->world_transform();
        rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
        rotation.invert();
        bias_direction = Vector3::transform(bias_direction, rotation);
    }
}

DecalBox DecalProjector::bounds() const {
    const Vector3 edges[3] = {axis_u * size.x, axis_v * size.y, direction * size.z};
    DecalBox box;
    for (int corner = 0; corner < 8; ++corner) {
        Vector3 point = position;
        for (int e = 0; e < 3; ++e) point = (corner & (1 << e)) != 0 ? point + edges[e] : point - edges[e];
        box.add(point);
    }
    return box;
}

void DecalProjector::finish(bool flag) {
    if (next != nullptr) next->finish(flag);
}

Vector2 DecalProjector::map(const Vector3& point, const Vector3& n) const {
    const Vector3 d = point - position;
    switch (projection) {
        case linear:
            return {Vector3::dot(d, axis_u) / size.x, Vector3::dot(d, axis_v) / size.y};
        case scaled: {
            const double a = Vector3::dot(d, axis_u);
            const double b = Vector3::dot(d, axis_v);
            // In doubles: beside the axis the squares of floats fall to 0
            // or overflow, and the stretch to infinity or NaN.
            const double in_plane = std::hypot(a, b);
            // A point on the projector's axis sits at the centre (its
            // stretch would be 0/0).
            if (in_plane == 0.0) return {0.0f, 0.0f};
            const double s = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                                       static_cast<double>(d.z) * d.z) /
                             in_plane;
            return {static_cast<float>(a * s / size.x), static_cast<float>(b * s / size.y)};
        }
        case planar: {
            const float along = Vector3::dot(n, direction);
            const float t = along != 0.0f ? Vector3::dot(n, d) / along : 0.0f;
            const Vector3 to_axis = direction * t - d;
            const Vector3 tu = (axis_u - n * Vector3::dot(n, axis_u)).normalized();
            return {Vector3::dot(to_axis, tu) / size.x, Vector3::dot(to_axis, Vector3::cross(n, tu)) / size.y};
        }
        default:
            return {0.0f, 0.0f};
    }
}

void DecalProjector::collect(decal_producer::Triangle triangle) {
    Vector3 p[3] = {triangle.position[0], triangle.position[1], triangle.position[2]};
    if (attach != nullptr) {
        Matrix4 world = attach->world_transform();
        world.orthonormalize();
        for (Vector3& point : p) point = Vector3::transform(point, world);
    }
    const Vector3 n = Vector3::cross(p[1] - p[0], p[2] - p[0]).normalized();
    if (n.z < normal_min_z || n.z > normal_max_z) return;
    const float c = Vector3::dot(n, direction);
    if (backface_culling && c > 0.0f) return;
    if (std::fabs(c) < min_angle_sine || std::fabs(c) > max_angle_sine) return;

    TexturedTriangle textured;
    for (int i = 0; i < 3; ++i) {
        const Vector2 uv = map(p[i], n);
        textured.vertex[i] = {triangle.position[i], uv.x + pivot.x, uv.y + pivot.y, pivot.z};
    }

    if (must_fit && fit_flags != all_corners_fit) {
        static constexpr float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
        for (int corner = 0; corner < 4; ++corner) {
            const std::uint32_t flag = 1u << corner;
            if ((fit_flags & flag) == 0 && covers(textured, corners[corner][0], corners[corner][1])) fit_flags |= flag;
        }
    }

    const float plane_distance = std::fabs(Vector3::dot(position - p[0], n));
    float edge_distance = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const Vector3& start = p[i];
        const Vector3 outward = Vector3::cross(p[(i + 1) % 3] - start, n).normalized();
        edge_distance = std::max(edge_distance, Vector3::dot(position - start, outward));
    }
    nearest_distance = std::min(nearest_distance, edge_distance + plane_distance);

    const Vector3 bias = bias_direction * zbias;
    for (TexturedVertex& vertex : textured.vertex) vertex.position = vertex.position + bias;
    if (next != nullptr) clip_to_square(textured, *next);
}

}  // namespace kvr
