// The shadow method that finds the silhouette on the processor (kind 0).
//
// Whenever the light moved relative to the model (compared exactly in
// model space) or the model's producers changed, the method sorts the
// triangles into those facing the light and those facing away ((P - v) . N
// < 0 with P the light, v the first corner and N the face normal; exactly
// 0 faces the light), keeps the edges between the two as the silhouette and
// the indices of the triangles facing away as the cap. Each frame it hands
// the device two atoms in the layer "shadow_volume": the silhouette's nine
// vertices per edge (template "silhouette_shadow_volume", no indices; w = 0
// marks a vertex the template extrudes to infinity away from the light,
// w = 1 one on the model) and the cap over the model's own vertices
// (template "cap_shadow_volume"), the cap only while the model's bounding
// sphere touches the view. An empty silhouette draws neither.
//
// Per silhouette edge with ends A, B (E, F = A, B for orientation 0, B, A
// for orientation 1) and C the mean of the edges' first vertices, the
// vertices are E0 F1 F0 E0 E1 F1 E1 C1 F1 (the digit is w): the side quad
// between the edge and its extrusion, then a fan triangle that closes the
// volume at the silhouette.
//
// The method is never cloned: a cloned caster keeps using its source's.
// The model must have render atoms; the caster's index producer must hold
// a triangle list whose triangles the edge list names. Main thread only.
// Nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/shadows/edges.h"
#include "render/shadows/shadow_caster.h"

namespace kvr {

class SilhouetteFindingShadowMethod : public ShadowMethod {
public:
    using ShaderParameters = ShadowShaderParameters;

    // The extruded silhouette: nine four-float vertices per edge.
    class ShadowGeometry : public GeometryProducer {
    public:
        std::int32_t storage_kind() const override { return 2; }
        void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
        void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;

        Edges silhouette;
        Vector3 centroid;
        GeometryProducer* source_geometry = nullptr;
        IndexProducer* source_indices = nullptr;
    };

    class CapIP : public IndexProducer {
    public:
        std::int32_t storage_kind() const override { return 2; }
        void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override;
        void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;

        std::vector<std::uint16_t> indices;
    };

    struct Entry {
        Vector3 light_position;
        RenderAtom atom;
        ShadowGeometry geometry;
        CapIP cap_indices;
    };

    explicit SilhouetteFindingShadowMethod(ShadowCaster* owner);

    // Never copied, and its caster stays what it is.
    void add_clone_dependencies(CloneSet& /*set*/) override {}
    void patch_references(CloneMapping& /*mapping*/) override {}

    bool prepare() override;
    void render(RenderDevice* device) override;

    // Fills the silhouette (with orientations), its centroid and the cap
    // indices for a light at that point of model space; leaves them empty
    // when the device cannot show the caster's mesh.
    void find_silhouette(const Vector3& light, Edges& silhouette, Vector3& centroid,
                         std::vector<std::uint16_t>& cap) const;

    std::vector<std::unique_ptr<Entry>> entries;
    IndexedRenderAtom cap_atom;
    std::uint32_t geometry_stamp = 0;
    std::uint32_t index_stamp = 0;
    Edges* edges = nullptr;
    GeometryProducer* geometry_producer = nullptr;
    IndexProducer* index_producer = nullptr;
    TriangleNormals* triangle_normals = nullptr;
    ShaderParameters shader_parameters;

private:
    // Scratch of find_silhouette: 1 for a triangle facing away.
    mutable std::vector<std::uint8_t> away_;
};

}  // namespace kvr
