// Compiled trees of triangle meshes ("MOPP code"): Bullet's quantised
// bounding-volume tree over the mesh's triangles, which a MoppTreeShape
// wraps together with its mesh.
//
// A code keeps its tree and the tree's bytes (bytes(), the form cache files
// store) plus a four-float info vector: the tree's quantisation offset
// (x, y, z) and scale. from_bytes checks everything it reads (format,
// version, sizes, every node index against the tree and the mesh's
// triangles, the tree's bounds against the mesh), so bytes that do not hold
// together, or that were built for another mesh, give null and never a
// tree that could read out of bounds. Layout in docs/mesh_shape_cache.md.
//
// Reference counted (kit_base.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rigid_body/kit_base.h"
#include "platform/rigid_body/kit_types.h"

class btOptimizedBvh;

namespace kvr::rigid_body {

class TriangleMeshShape;

class MoppCode final : public ReferencedObject {
public:
    static constexpr std::uint32_t format_version = 1;

    // Builds the tree with the kit's default settings; null for a mesh
    // without triangles.
    static MoppCode* build(const TriangleMeshShape& mesh);
    // Null when the bytes are not a tree of this format and version built
    // for this mesh.
    static MoppCode* from_bytes(const Vector4& info, const std::uint8_t* bytes, std::size_t count,
                                const TriangleMeshShape& mesh);
    ~MoppCode() override;

    const Vector4& info() const { return info_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::int32_t triangle_count() const { return triangle_count_; }

    // The Bullet tree, for the kit's own use.
    btOptimizedBvh* native() const { return bvh_; }

private:
    MoppCode() = default;
    Vector4 info_;
    std::vector<std::uint8_t> bytes_;
    std::int32_t triangle_count_ = 0;
    btOptimizedBvh* bvh_ = nullptr;
};

}  // namespace kvr::rigid_body
