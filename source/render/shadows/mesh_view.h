// The caster's mesh as the render device shows it to the processor, for
// the shadow methods: positions, blend streams and 16-bit indices.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/vertex_streams.h"
#include "utility/math/math_types.h"

namespace kvr {

class GeometryProducer;
class IndexProducer;

struct MeshView {
    StreamView positions;
    const std::uint16_t* indices = nullptr;
    std::uint32_t index_count = 0;

    std::uint32_t vertex_count() const { return positions.count; }
    // (0, 0, 0) for a vertex the geometry lacks.
    Vector3 position(std::uint32_t vertex) const {
        Vector3 p;
        if (vertex < positions.count) std::memcpy(&p, positions.element(vertex), sizeof p);
        return p;
    }
    std::uint16_t corner(std::uint32_t triangle, int k) const { return indices[3 * triangle + k]; }
};

// False when there is no device, or it cannot show positions (and, with an
// index producer, indices). `extra` streams are loaded too; a missing one
// is left to the caller to find.
bool view_mesh(GeometryProducer* geometry, IndexProducer* indices, MeshView& view,
               StreamUsage extra = StreamUsage::none, StreamView* extra_view = nullptr,
               StreamUsage second = StreamUsage::none, StreamView* second_view = nullptr);

// The corner of the triangle at the position, or -1.
int corner_at(const MeshView& mesh, std::uint32_t triangle, const Vector3& position);

}  // namespace kvr
