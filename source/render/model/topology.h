// The connectivity of a mesh: a Topology holds the primitive kind
// (render_atom.h), the 16-bit vertex indices and one byte of smoothing
// flags per vertex of the mesh's geometry (possibly none).
//
// Smoothing flags: vertices that share one smoothed normal lie next to each
// other, and bit 0 of the flag byte keeps its value inside such a run and
// changes from one run to the next; bit 1 does the same for the finer runs
// that share a tangent frame. A run ends where the bit changes between
// vertex i and i + 1.
//
// Record in an object archive (little-endian): u32 primitive kind, u32
// index count N, N u16 indices, u32 flag count M, M flag bytes, then the
// name and its zero byte, read only when bytes are left. Counts that do not
// fit the bytes left are refused before anything is sized, and the topology
// keeps what it held. Saving writes the indices held, so a topology whose
// indices were released saves none.
//
// index_count is what index producers report: the number of indices after
// construction and loading, kept when the indices are released (an owner
// that reorders the list keeps its length). Uploads and the release of the
// indices work as for a Geometry (geometry.h); the count and the flags
// survive the release.
//
// Clones share a topology. Main thread only. load throws the archive's
// range error; check_indices throws std::runtime_error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/model/geometry.h"
#include "script/class.h"
#include "utility/objects/persistent_object.h"

namespace kvr {

class Topology : public Class<Topology, PersistentObject, HwUploadableResource> {
public:
    static constexpr std::uint32_t class_id = 0x4c507a13;

    // That kind, index_count zero indices, no flags.
    explicit Topology(std::int32_t primitive_kind = 0, std::int32_t index_count = 0);
    Topology(const Topology&) = delete;
    Topology& operator=(const Topology&) = delete;

    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, ReferenceMap& references) const override;

    // Frees the indices when discard_after_upload is set.
    void release_system_copy() override;

    std::int32_t primitive_kind = 0;
    std::vector<std::uint16_t> indices;
    std::int32_t index_count = 0;
    std::vector<std::uint8_t> smoothing_flags;
    bool discard_after_upload = true;
};

// Throws std::runtime_error "[<component>] Index I at position P points
// past the V vertices of <source>" for the first index not below
// vertex_count.
void check_indices(std::span<const std::uint16_t> indices, std::uint32_t vertex_count, const char* component,
                   const std::string& source);

}  // namespace kvr
