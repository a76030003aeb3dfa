// The stand-in kit's cooked byte format, little-endian, one record a mesh:
//
//   triangle mesh:  u32 'TVTM', u32 flags, u32 vertex count V, u32 triangle
//                   count T, V x 3 f32 (metres), T x 3 u32 indices
//   convex mesh:    u32 'TVCX', u32 flags, u32 hull vertex count V, u32 hull
//                   polygon count P, V x 3 f32
//   fluid mesh:     u32 'TVFT', 3 x f32 and u32 of the cooking parameters,
//                   u32 triangle count T, 9 x T f32
//
// Readers refuse a wrong tag, counts past the limits below, an index past
// the vertex count and a value that is not finite, answering false: a
// stream that did not come from our cooking never reaches the scene. The
// writers refuse the same, so a cook that answers true gives a mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/effects/effect_kit.h"

namespace kvr::platform::cooked {

inline constexpr std::uint32_t triangle_tag = 0x4d545654;  // "TVTM"
inline constexpr std::uint32_t convex_tag = 0x58435654;    // "TVCX"
inline constexpr std::uint32_t fluid_tag = 0x54465654;     // "TVFT"
inline constexpr std::uint32_t max_vertices = 1u << 20;
inline constexpr std::uint32_t max_triangles = 1u << 20;

struct TriangleData {
    std::uint32_t flags = 0;
    std::vector<float> points;
    std::vector<std::int32_t> indices;
};

struct ConvexData {
    std::uint32_t flags = 0;
    std::vector<float> points;
    std::uint32_t polygons = 0;
};

struct FluidData {
    std::vector<float> points;
};

bool write_triangles(const effect_kit::TriangleMeshDesc& desc, effect_kit::Stream& out);
// The hull of the points (Bullet's hull computer); false for fewer than
// four points or non-finite ones.
bool write_convex(const effect_kit::ConvexMeshDesc& desc, effect_kit::Stream& out);
bool write_fluid(const float parameters[3], std::uint32_t packets, const Vector3* points,
                 std::uint32_t triangle_count, effect_kit::Stream& out);

bool read_triangles(effect_kit::Stream& in, TriangleData& out);
bool read_convex(effect_kit::Stream& in, ConvexData& out);
bool read_fluid(effect_kit::Stream& in, FluidData& out);

}  // namespace kvr::platform::cooked
