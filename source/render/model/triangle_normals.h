// One face normal per triangle of a geometry and index producer pair, for
// the stencil shadows.
//
// normals() recomputes only when either producer's version differs from
// the one remembered at the last computation, or when it holds no normals: it reads the pair through the
// current render device's geometry accessor, and normal t of triangle (i0, i1, i2) = indices 3t, 3t + 1, 3t +
// 2 is (P1 - P0) x (P2 - P0), not normalised (twice the triangle's area). Indices past the last whole
// triangle are not used; a triangle naming a vertex the geometry does not have gets a zero normal. Without a
// device, or without producers, the normals stay as they are.
//
// Record (no name): u32 reference id of the geometry producer, u32 of the
// index producer. finish_load refuses a pair whose indices point past the
// geometry producer's vertex count, naming the file.
//
// Cloning: shared when both producers are static (storage kind 0),
// otherwise a new object over the same producers that computes on first
// use; patch_references points it at the producers' clones. The producers
// are not owned. Main thread only.
//
// Failures: finish_load throws std::runtime_error "[TriangleNormals] Index
// ..."; patch_references throws ErrorWithCStack "[Torvan:CloneMapping]
// Reference patching failed." for a producer cloned without it; load and
// save fail with the archive's and the reference map's errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/class.h"
#include "utility/math/math_types.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class GeometryProducer;
class IndexProducer;

class TriangleNormals : public Class<TriangleNormals, PersistentObject> {
public:
    static constexpr std::uint32_t class_id = 0x003b15e1;

    TriangleNormals() = default;
    TriangleNormals(GeometryProducer* geometry, IndexProducer* indices)
        : geometry_(geometry), indices_(indices) {}

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;
    void finish_load() override;

    void add_clone_dependencies(CloneSet& set) override;
    Clonable* clone() const override;
    void patch_references(CloneMapping& mapping) override;

    const std::vector<Vector3>& normals();
    // Frees the normals; the next normals() computes them again.
    void release_data() { std::vector<Vector3>().swap(normals_); }

    GeometryProducer* geometry_producer() const { return geometry_; }
    IndexProducer* index_producer() const { return indices_; }

private:
    void recompute();

    GeometryProducer* geometry_ = nullptr;
    IndexProducer* indices_ = nullptr;
    std::uint32_t geometry_version_ = 0;
    std::uint32_t index_version_ = 0;
    std::vector<Vector3> normals_;
    // The file it was loaded from, for finish_load's message.
    std::string source_;
};

}  // namespace kvr
