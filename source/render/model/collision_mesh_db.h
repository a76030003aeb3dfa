// Welded collision meshes of models: per pair of geometry producer and index
// producer, one copy of the mesh with every distinct vertex position once
// and 16-bit indices into that list, in the source's triangle order. Physics
// builds hulls and mesh shapes from it; it reads like any geometry accessor.
// A pair is known by the producers' addresses with their instance ids, so a
// producer made where a freed one was (a unit type released mid-level, the
// next one loaded) is welded anew, never given the freed one's mesh.
//
// The database is the process's, made empty on first use. A mesh is welded
// on the first request for its pair and kept until clear(); callers use the
// pointer at once and may keep it (add_reference) past clear(). The level's
// unload clears it through SceneHandlers::level_unloaded, which the model
// library fills when it registers.
//
// A model whose atoms have no position stream has no collision mesh (null).
// Positions compare exactly, so two that differ in one bit stay apart. Meshes
// of more than 65,536 distinct positions cannot be indexed: their indices
// past that wrap, as 16-bit source indices would. Main thread only.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "render/geometry_accessor.h"
#include "utility/math/math_types.h"
#include "utility/objects/singleton.h"

namespace kvr {

class GeometryProducer;
class IndexProducer;
class Model;

class CollisionMeshDB : public AutoCreatedSingleton<CollisionMeshDB> {
public:
    class MeshGeometry final : public GeometryAccessor {
    public:
        // Welds the source's triangles; a source without indices or
        // positions gives an empty mesh.
        explicit MeshGeometry(GeometryAccessor& source);

        bool has_indices() override { return true; }
        const IndexRecord* indices() override { return &record_; }
        const VertexLayout* vertex_layout() override { return &layout_; }
        bool has_streams() override { return true; }
        VertexStreams* streams() override { return &streams_; }
        bool provide_stream(StreamUsage usage) override { return usage == StreamUsage::position; }

        const std::vector<Vector3>& positions() const { return positions_; }
        const std::vector<std::uint16_t>& welded_indices() const { return indices_; }

    private:
        ~MeshGeometry() override = default;
        VertexLayout layout_;
        VertexStreams streams_;
        IndexRecord record_;
        std::vector<std::uint16_t> indices_;
        std::vector<Vector3> positions_;
    };

    CollisionMeshDB() = default;
    ~CollisionMeshDB();

    // The welded mesh of the model's first atom with a position stream;
    // null when none has one or no render device gives its data.
    MeshGeometry* build_mesh_geometry(const Model& model);
    // Drops the database's reference on every mesh and forgets them.
    void clear();
    std::size_t size() const { return cache_.size(); }

private:
    // The producers' addresses, only compared, and their instance ids.
    struct Key {
        const GeometryProducer* geometry;
        std::uint32_t geometry_id;
        const IndexProducer* indices;
        std::uint32_t indices_id;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    std::map<Key, MeshGeometry*> cache_;
};

}  // namespace kvr
