// The base of the static producers that derive vertex data from a
// Geometry and a Topology when the device uploads them (normals,
// tangent frames), and that can rewrite texture coordinates per index
// range so that the textures of merged render groups come from atlas pages.
//
// range_mappings: filled by the model when it prepares its render groups
// (Model::optimize_render_groups), before the first upload; not saved. A
// range covers the triangles up to its last index position; the triangles
// are walked in index order and the ranges in list order, so the list
// follows the index list.
//
// Channel mapping, per triangle, on the three corners together: rotation
// 90 (u, v) -> (-v, u), 180 (-u, -v), 270 (v, -u), other values none; with
// keep_u 0 the u are moved by whole numbers into [0, 1] (floor of the
// minimum, then floor of the average, then clamped); with keep_v 0 the v
// likewise into [-1, 0] with ceilings; then (u x scale + offset). A target
// usage takes its source from the first mapping that names it and whose
// source stream exists.
//
// Main thread only; nothing throws but allocation. Preconditions the
// content keeps: float2 texture coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry_producer.h"
#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/text/idstring.h"

namespace kvr {

class UVScaleOffsetBase : public Class<UVScaleOffsetBase, GeometryProducer> {
public:
    static constexpr std::uint32_t class_id = 0x11376e37;

    struct ChannelMapping {
        StreamUsage source_usage = StreamUsage::texcoord0;
        StreamUsage target_usage = StreamUsage::texcoord0;
        Vector2 uv_offset{0.0f, 0.0f};
        Vector2 uv_scale{1.0f, 1.0f};
        std::uint8_t keep_u = 1;
        std::uint8_t keep_v = 1;
        std::uint32_t rotation = 0;
        script::idstring texture_name;
    };

    struct RangeMapping {
        // Position of the range's first index in the index list (for
        // whoever reads the list; the walk uses `last`).
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::vector<ChannelMapping> channels;
    };

    // For every channel mapping, in order, whose target usage the layout
    // lacks: appends (float2, target usage).
    void add_uv_streams(VertexLayout& layout) const;
    // Rewrites the texture coordinates of the triangles of `indices` into
    // `destination` from `source` (see the file comment). Nothing without
    // mappings or when no mapping's source stream exists.
    void write_mapped_uvs(const VertexStreams& source, const VertexStreams& destination,
                          const std::vector<std::uint16_t>& indices) const;
    // The target usages of every mapping.
    void mapped_usages(std::vector<StreamUsage>& usages) const;

    std::vector<RangeMapping> range_mappings;

protected:
    UVScaleOffsetBase() = default;
};

// Transforms the texture coordinates of one triangle in place.
void map_triangle_uvs(const UVScaleOffsetBase::ChannelMapping& mapping, Vector2 (&uv)[3]);

}  // namespace kvr
