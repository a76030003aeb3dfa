#include "platform/effect_physics/cooked_format.h"

#include <LinearMath/btConvexHullComputer.h>

#include <cmath>

namespace kvr::platform::cooked {

namespace {

bool finite_points(const std::vector<float>& points) {
    for (float v : points) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

const float* point_at(const float* points, std::uint32_t i, std::uint32_t stride) {
    return reinterpret_cast<const float*>(reinterpret_cast<const std::uint8_t*>(points) +
                                          static_cast<std::size_t>(i) * stride);
}

const std::uint32_t* triangle_at(const std::uint32_t* triangles, std::uint32_t t, std::uint32_t stride) {
    return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(triangles) +
                                                  static_cast<std::size_t>(t) * stride);
}

void store_points(effect_kit::Stream& out, const float* points, std::uint32_t count, std::uint32_t stride) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const float* p = point_at(points, i, stride);
        out.store_float(p[0]);
        out.store_float(p[1]);
        out.store_float(p[2]);
    }
}

bool read_points(effect_kit::Stream& in, std::uint32_t count, std::vector<float>& points) {
    if (count > max_vertices) return false;
    points.resize(static_cast<std::size_t>(count) * 3);
    for (float& v : points) v = in.read_float();
    return finite_points(points);
}

}  // namespace

bool write_triangles(const effect_kit::TriangleMeshDesc& desc, effect_kit::Stream& out) {
    if (desc.vertex_count > max_vertices || desc.triangle_count > max_triangles) return false;
    if (desc.vertex_count > 0 && desc.points == nullptr) return false;
    if (desc.triangle_count > 0 && desc.triangles == nullptr) return false;
    // What the reader would refuse is not written: a cook that answers true
    // gives a mesh.
    for (std::uint32_t i = 0; i < desc.vertex_count; ++i) {
        const float* p = point_at(desc.points, i, desc.point_stride);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
    }
    for (std::uint32_t t = 0; t < desc.triangle_count; ++t) {
        const std::uint32_t* triangle = triangle_at(desc.triangles, t, desc.triangle_stride);
        if (triangle[0] >= desc.vertex_count || triangle[1] >= desc.vertex_count ||
            triangle[2] >= desc.vertex_count)
            return false;
    }
    out.store_dword(triangle_tag);
    out.store_dword(desc.flags);
    out.store_dword(desc.vertex_count);
    out.store_dword(desc.triangle_count);
    store_points(out, desc.points, desc.vertex_count, desc.point_stride);
    for (std::uint32_t t = 0; t < desc.triangle_count; ++t) {
        const std::uint32_t* triangle = triangle_at(desc.triangles, t, desc.triangle_stride);
        for (int k = 0; k < 3; ++k) out.store_dword(triangle[k]);
    }
    return true;
}

bool write_convex(const effect_kit::ConvexMeshDesc& desc, effect_kit::Stream& out) {
    if (desc.vertex_count < 4 || desc.vertex_count > max_vertices || desc.points == nullptr) return false;
    std::vector<float> points;
    points.reserve(static_cast<std::size_t>(desc.vertex_count) * 3);
    for (std::uint32_t i = 0; i < desc.vertex_count; ++i) {
        const float* p = point_at(desc.points, i, desc.point_stride);
        points.insert(points.end(), {p[0], p[1], p[2]});
    }
    if (!finite_points(points)) return false;
    btConvexHullComputer hull;
    hull.compute(points.data(), 3 * sizeof(float), static_cast<int>(desc.vertex_count), 0.0f, 0.0f);
    // A flat hull has two faces: it spans no volume.
    if (hull.vertices.size() < 4 || hull.faces.size() < 4) return false;
    out.store_dword(convex_tag);
    out.store_dword(desc.flags);
    out.store_dword(static_cast<std::uint32_t>(hull.vertices.size()));
    // The hull computer merges coplanar triangles: its faces are polygons.
    out.store_dword(static_cast<std::uint32_t>(hull.faces.size()));
    for (int i = 0; i < hull.vertices.size(); ++i) {
        out.store_float(hull.vertices[i].x());
        out.store_float(hull.vertices[i].y());
        out.store_float(hull.vertices[i].z());
    }
    return true;
}

bool write_fluid(const float parameters[3], std::uint32_t packets, const Vector3* points,
                 std::uint32_t triangle_count, effect_kit::Stream& out) {
    // The reader's limit: three points a triangle, within max_vertices.
    if (triangle_count > max_vertices / 3 || (triangle_count > 0 && points == nullptr)) return false;
    for (std::uint32_t i = 0; i < 3 * triangle_count; ++i) {
        if (!Vector3::is_finite(points[i])) return false;
    }
    out.store_dword(fluid_tag);
    for (int i = 0; i < 3; ++i) out.store_float(parameters[i]);
    out.store_dword(packets);
    out.store_dword(triangle_count);
    for (std::uint32_t i = 0; i < 3 * triangle_count; ++i) {
        out.store_float(points[i].x);
        out.store_float(points[i].y);
        out.store_float(points[i].z);
    }
    return true;
}

bool read_triangles(effect_kit::Stream& in, TriangleData& out) {
    if (in.read_dword() != triangle_tag) return false;
    out.flags = in.read_dword();
    const std::uint32_t vertices = in.read_dword();
    const std::uint32_t triangles = in.read_dword();
    if (triangles > max_triangles || !read_points(in, vertices, out.points)) return false;
    out.indices.resize(static_cast<std::size_t>(triangles) * 3);
    for (std::int32_t& index : out.indices) {
        const std::uint32_t value = in.read_dword();
        if (value >= vertices) return false;
        index = static_cast<std::int32_t>(value);
    }
    return true;
}

bool read_convex(effect_kit::Stream& in, ConvexData& out) {
    if (in.read_dword() != convex_tag) return false;
    out.flags = in.read_dword();
    const std::uint32_t vertices = in.read_dword();
    out.polygons = in.read_dword();
    return vertices >= 4 && out.polygons <= max_triangles && read_points(in, vertices, out.points);
}

bool read_fluid(effect_kit::Stream& in, FluidData& out) {
    if (in.read_dword() != fluid_tag) return false;
    for (int i = 0; i < 3; ++i) in.read_float();
    in.read_dword();
    const std::uint32_t triangles = in.read_dword();
    if (triangles > max_vertices / 3) return false;
    return read_points(in, triangles * 3, out.points);
}

}  // namespace kvr::platform::cooked
