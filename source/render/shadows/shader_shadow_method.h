// The shadow method whose volume the vertex shader extrudes (kind 1).
//
// prepare builds, once, a static shadow mesh from the model: every
// triangle gets three vertices of its own carrying its face normal, and
// every edge of the edge list a degenerate quad joining the edge's two
// copies (rigid models skip edges between triangles of equal normals, which
// can never be on a silhouette). The template's vertex shader moves the
// vertices of triangles facing away from the light to infinity, which opens
// the quads of silhouette edges into the volume's sides. Rigid meshes draw
// through "shadow_volume" (position, normal); skinned ones through
// "skinned_shadow_volume", split into batches of at most 29 bones with a
// palette each (SkinnedEdgeGP below). Per frame the method only sets a sort
// depth and hands its atoms to the device.
//
// Indices are 16-bit: a caster whose index producer does not give a
// triangle list is refused (prepare false). Indices that find no vertex
// (content whose edge ends match no corner of the second triangle) are
// 0xFFFF.
//
// Sharing: the two producers are reference counted; the building method and
// every clone that shares them hold one count each, and the last release
// deletes them. Where each triangle corner landed (the vertex map) and the
// per-batch edge counts belong to the producers, so a producer never reads
// a method that is gone. After the device uploaded the indices, the
// caster's edge list is emptied (Edges::release_data), so a later prepare
// over it builds a mesh without quads.
//
// Main thread only. Nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "render/geometry_producer.h"
#include "render/render_atom.h"
#include "render/shadows/shadow_caster.h"

namespace kvr {

class Bones;

class ShaderShadowMethod : public ShadowMethod {
public:
    using ShaderParameters = ShadowShaderParameters;
    static constexpr std::size_t max_batch_bones = 29;

    // Where each corner of the source mesh landed, per batch: key
    // (triangle << 32) | source vertex; and the edge-list records that
    // belong to each batch and all earlier ones.
    struct MeshMap {
        std::vector<std::unordered_map<std::uint64_t, std::uint32_t>> vertex_map;
        std::vector<std::uint32_t> edge_counts;
        static std::uint64_t key(std::uint32_t triangle, std::uint32_t vertex) {
            return (std::uint64_t{triangle} << 32) | vertex;
        }
    };

    // A count shared by the methods that use a producer.
    class RefCnt {
    public:
        virtual ~RefCnt() = default;
        void add_reference() { ++count_; }
        // Deletes the object when the count drops to 0.
        void release_reference() {
            if (--count_ <= 0) delete this;
        }
        std::int32_t reference_count() const { return count_; }

    private:
        std::int32_t count_ = 0;
    };

    class ShadowGP : public GeometryProducer, public RefCnt {
    public:
        explicit ShadowGP(std::shared_ptr<MeshMap> map) : mesh_map(std::move(map)) {}
        std::shared_ptr<MeshMap> mesh_map;
    };

    class EdgeGP;
    class SkinnedEdgeGP;
    class EdgeIP;

    explicit ShaderShadowMethod(ShadowCaster* owner) : ShadowMethod(owner) {}
    // The caster, the producers (not counted until finish_clone), copies of
    // the parameters and atoms.
    ShaderShadowMethod(const ShaderShadowMethod& other);
    ~ShaderShadowMethod() override;

    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override { return new ShaderShadowMethod(*this); }
    void patch_references(CloneMapping& mapping) override;
    void finish_clone() override;

    bool prepare() override;
    void render(RenderDevice* device) override;

    std::shared_ptr<MeshMap> mesh_map;
    std::vector<std::vector<const Matrix4*>> palettes;
    EdgeIP* index_producer = nullptr;
    ShadowGP* geometry_producer = nullptr;
    std::vector<std::unique_ptr<ShaderParameters>> parameters;
    std::vector<IndexedRenderAtom> atoms;
    bool shares_geometry = false;

private:
    void release_producers();
    // Points atom i at parameters i and this method's producers.
    void connect_atoms();
    bool prepare_skinned();
};

class ShaderShadowMethod::EdgeIP : public IndexProducer, public RefCnt {
public:
    EdgeIP(std::shared_ptr<MeshMap> map, const ShadowCaster& caster);

    void index_layout(std::int32_t& primitive_kind, std::int32_t& count) override;
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;
    // Forgets the vertex map and empties the caster's edge list.
    void release_source_data() override;

    std::shared_ptr<MeshMap> mesh_map;
    Edges* edges;
    GeometryProducer* source_geometry;
    IndexProducer* source_indices;
    TriangleNormals* triangle_normals;
    std::int32_t index_count = 0;
    bool rigid = true;
};

class ShaderShadowMethod::EdgeGP : public ShadowGP {
public:
    EdgeGP(std::shared_ptr<MeshMap> map, const ShadowCaster& caster);

    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;
    void release_source_data() override;

    TriangleNormals* triangle_normals;
    GeometryProducer* source_geometry;
    IndexProducer* source_indices;
};

// The skinned shadow mesh: the same shape, each vertex also carrying its
// own first two bone influences and its triangle's two dominant bones, in
// batches of at most 29 bones numbered through one vertex buffer. Vertex
// (56 bytes): position, face normal, own palette indices (two of four
// 16-bit values), own weights (two floats), triangle palette indices,
// triangle weights.
class ShaderShadowMethod::SkinnedEdgeGP : public ShadowGP {
public:
    struct Vertex {
        std::uint32_t source_vertex = 0;
        std::uint32_t triangle = 0;
        std::uint8_t own_indices[2] = {0, 0};
        float own_weights[2] = {0.0f, 0.0f};
        std::uint8_t triangle_indices[2] = {0, 0};
        float triangle_weights[2] = {0.0f, 0.0f};
    };
    // The dominant pair of a triangle (bone 255: none).
    struct BonePair {
        std::uint8_t best = 255;
        std::uint8_t second = 255;
        float best_weight = 0.0f;
        float second_weight = 0.0f;
    };

    SkinnedEdgeGP(std::shared_ptr<MeshMap> map, const ShadowCaster& caster);

    void vertex_layout(VertexLayout& layout, std::int32_t& vertex_count) override;
    void write_vertices(void* destination, std::int32_t first, std::int32_t count) override;
    void release_source_data() override;

    // False when the model's vertices lack blend indices or weights, or the
    // device cannot show them, or the mesh needs more vertices than 16-bit
    // indices number.
    bool build(const Model& model, const Edges& edge_list);
    // palettes[b][j] = the current matrix of batch b's bone j.
    void build_palettes(std::vector<std::vector<const Matrix4*>>& palettes, const Bones& bones) const;

    // From the summed weights by bone, visited in ascending bone order.
    static BonePair dominant_pair(const std::map<std::uint8_t, float>& sums);

    TriangleNormals* triangle_normals;
    GeometryProducer* source_geometry;
    IndexProducer* source_indices;
    std::vector<std::uint32_t> index_ends;
    std::vector<std::vector<Vertex>> batch_vertices;
    std::vector<std::vector<std::uint8_t>> batch_bones;
};

}  // namespace kvr
