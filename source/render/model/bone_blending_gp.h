// Dynamic producers that skin a mesh on the processor while they write the
// device's vertex buffer: BoneBlendingGP writes blended positions and
// smoothed normals, BoneBlendingTSGP also a binormal and a tangent.
//
// Source: an unskinned Geometry whose first position element (float3) is
// blended, a blend_indices0 element of four bone bytes per vertex and,
// optionally, a blend_weights0 element of float2, float3 or float4 (two,
// three or four weights). p' = sum over the weights wj != 0 of
// wj (p x M(ij)), M(i) the bone set's current matrix of bone i; a zero
// weight fetches no matrix, the weights are not normalised, and without a
// weights element the first bone counts fully. A weights element of
// another format leaves the positions zero.
//
// Output layout: the source's without blend_indices0 and blend_weights0,
// (float3, normal) right after the first position (at the front without
// one); the texture-space producer appends (float3, binormal) and (float3,
// tangent). Every other element is copied. Normals, binormals and tangents
// are computed from the blended positions at every write, never blended:
// area-weighted face normals summed, shared in runs of equal smoothing
// bytes (the whole byte: any differing bit makes a hard edge) and
// normalised with the table square root. The texture-space producer puts
// dP/du into the binormal and -dP/dv into the tangent; the run's normal is
// normalise(B x T), turned per vertex to the side of its face normals.
//
// Records: the name and its zero byte, u32 references of the geometry,
// the topology and the bone set; the texture-space producer adds a u8
// texcoord set. Storage kind 2: the device writes again whenever `version`
// moves; the owning model raises it when its bone set changed. Each clone
// of a model gets its own producer over its own bone set (geometry and
// topology are shared). The producers never release the geometry's copy,
// and a loaded one keeps it (finish_load clears discard_after_upload on the
// geometry and the topology): a static producer of the same mesh would
// release both at its first upload, while these write from them at every
// draw.
//
// Bad content never writes outside the buffer: bone indices outside the
// set count as zero weights, triangles naming vertices past the count are
// skipped and a vertex without a smoothing byte reads 0. Main thread only;
// load fails with the archive's and the reference map's errors (among
// them a file that makes too much, request_source_geometry).
#pragma once

#include <cstdint>

#include "render/geometry_producer.h"
#include "script/class.h"

namespace kvr {

class Bones;

class BoneBlendingGP : public Class<BoneBlendingGP, GeometryProducer> {
public:
    static constexpr std::uint32_t class_id = 0x1bd84428;

    BoneBlendingGP() = default;
    BoneBlendingGP(Geometry* geometry, Topology* topology, Bones* bones)
        : geometry_(geometry), topology_(topology), bones_(bones) {}
    BoneBlendingGP& operator=(const BoneBlendingGP&) = delete;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void finish_load() override;
    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override { return new BoneBlendingGP(*this); }
    void patch_references(CloneMapping& mapping) override;

    std::int32_t storage_kind() const override { return 2; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    const Geometry* geometry() const override { return geometry_; }
    const Topology* topology() const override { return topology_; }
    const Bones* bones() const { return bones_; }

protected:
    BoneBlendingGP(const BoneBlendingGP& other) = default;

    Geometry* geometry_ = nullptr;
    Topology* topology_ = nullptr;
    Bones* bones_ = nullptr;
};

class BoneBlendingTSGP : public Class<BoneBlendingTSGP, GeometryProducer> {
public:
    static constexpr std::uint32_t class_id = 0x261701f4;

    BoneBlendingTSGP() = default;
    BoneBlendingTSGP(Geometry* geometry, Topology* topology, Bones* bones)
        : geometry_(geometry), topology_(topology), bones_(bones) {}
    BoneBlendingTSGP& operator=(const BoneBlendingTSGP&) = delete;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void finish_load() override;
    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override { return new BoneBlendingTSGP(*this); }
    void patch_references(CloneMapping& mapping) override;

    std::int32_t storage_kind() const override { return 2; }
    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

    const Geometry* geometry() const override { return geometry_; }
    const Topology* topology() const override { return topology_; }
    const Bones* bones() const { return bones_; }

    // The frames follow texcoord0 + texcoord_set.
    std::uint8_t texcoord_set = 1;

protected:
    BoneBlendingTSGP(const BoneBlendingTSGP& other) = default;

    Geometry* geometry_ = nullptr;
    Topology* topology_ = nullptr;
    Bones* bones_ = nullptr;
};

}  // namespace kvr
