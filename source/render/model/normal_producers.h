// Static producers that give a stored mesh (a Geometry without normals and
// its Topology) what the exporter left out, computed straight into the
// device's buffer when it uploads the producer.
//
// NormalManagingGP: the geometry's layout (plus the streams the range
// mappings add) with (float3, normal) inserted after the last position,
// or after the first blend_weights0 when one comes first. Face normals,
// weighted by area, are summed per vertex; the vertices of one run of bit 0
// of the smoothing flags (topology.h) share their normalised sum.
//
// TextureSpaceGP: the geometry's layout plus the mapped streams, then
// (float3, binormal), (float3, tangent), (float3, normal). Per triangle the
// tangent is dP/du and the binormal dP/dv of texcoord0 + texcoord_set
// (a triangle whose coordinates are degenerate adds its edge over the
// first non-zero du, resp. dv); runs of bits 0 and 1 share one normalised
// tangent and binormal, and runs of bit 0 one normal: the normalised sum of
// binormal x tangent of its finer runs, each turned to the side of the
// face normals. A sum shorter than 0.0001 normalises to (0, 0, 0).
//
// Every other stream of the geometry is copied. Records (no name):
// NormalManagingGP u32 geometry reference, u32 topology reference;
// TextureSpaceGP u32 0x01484bcb, u32 0x0142e017 (read and ignored), the
// two references, u8 texcoord set. finish_load adds one pending upload to
// the geometry and release_source_data takes it back (geometry.h). Clones
// share the producer.
//
// Content guarantees one smoothing-flag byte per vertex and float2
// coordinates; still, a vertex without a flag reads 0, a triangle that
// names a vertex past the count is skipped and a missing position stream
// leaves the derived streams zero, so bad content never writes outside the
// buffer. Main thread only; load fails with the archive's errors and when
// the file makes too much (request_source_geometry).
#pragma once

#include <cstdint>

#include "render/model/uv_scale_offset_base.h"

namespace kvr {

class NormalManagingGP : public Class<NormalManagingGP, UVScaleOffsetBase> {
public:
    static constexpr std::uint32_t class_id = 0x2c1f096f;

    NormalManagingGP() = default;
    NormalManagingGP(Geometry* geometry, Topology* topology) : geometry_(geometry), topology_(topology) {}
    NormalManagingGP(const NormalManagingGP&) = delete;
    NormalManagingGP& operator=(const NormalManagingGP&) = delete;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void finish_load() override;

    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;
    void release_source_data() override;

    Geometry* mutable_geometry() override { return geometry_; }
    const Geometry* geometry() const override { return geometry_; }
    void set_geometry(Geometry* geometry) override { geometry_ = geometry; }
    Topology* mutable_topology() override { return topology_; }
    const Topology* topology() const override { return topology_; }
    void set_topology(Topology* topology) override { topology_ = topology; }

private:
    Geometry* geometry_ = nullptr;
    Topology* topology_ = nullptr;
    // The one pending upload finish_load added: given back once, however
    // often the device or a loader releases the source.
    bool claims_source_ = false;
};

class TextureSpaceGP : public Class<TextureSpaceGP, UVScaleOffsetBase> {
public:
    static constexpr std::uint32_t class_id = 0x5ed2532f;
    static constexpr std::uint32_t format_word_1 = 0x01484bcb;
    static constexpr std::uint32_t format_word_2 = 0x0142e017;

    TextureSpaceGP() = default;
    TextureSpaceGP(Geometry* geometry, Topology* topology) : geometry_(geometry), topology_(topology) {}
    TextureSpaceGP(const TextureSpaceGP&) = delete;
    TextureSpaceGP& operator=(const TextureSpaceGP&) = delete;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void finish_load() override;

    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;
    void release_source_data() override;

    Geometry* mutable_geometry() override { return geometry_; }
    const Geometry* geometry() const override { return geometry_; }
    void set_geometry(Geometry* geometry) override { geometry_ = geometry; }
    Topology* mutable_topology() override { return topology_; }
    const Topology* topology() const override { return topology_; }
    void set_topology(Topology* topology) override { topology_ = topology; }

    // The frames follow texcoord0 + texcoord_set.
    std::uint8_t texcoord_set = 1;

private:
    Geometry* geometry_ = nullptr;
    Topology* topology_ = nullptr;
    // The one pending upload finish_load added: given back once, however
    // often the device or a loader releases the source.
    bool claims_source_ = false;
};

}  // namespace kvr
