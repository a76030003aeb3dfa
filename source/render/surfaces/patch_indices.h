// The triangle strips of landscape patches: one index set per level of
// detail and stitching variant, shared by every patch of a landscape.
//
// A patch draws its (resolution + 1)^2 grid points (row 0 on the north
// side, vertex x + y * (resolution_x + 1)) as one strip through every
// step-th point of its level. Each set of bits of the variant names a side
// that meets a neighbour one level coarser: 1 north (row 0), 2 east (last
// column), 4 south (last row), 8 west (column 0). Along such a side only
// every second point is used, so that the side's edges are the coarser
// neighbour's and no crack opens between them: a ring of stitching
// triangles walks the stitched sides clockwise, and band strips cover the
// rest, every cell split along its diagonal from (x, y + 1) to (x + 1, y).
//
// The buffer holds primitive_count + 4 indices; the strip's own
// primitive_count + 2 are followed by copies of its last index. A set of
// the coarsest level (fewer than four cells a side) cannot stitch, so its
// variants draw the unstitched strip; such sets are never chosen, since no
// neighbour is coarser.
//
// Static (storage kind 0): the device asks for the indices once. Main thread
// only; nothing here throws but allocation.
#pragma once

#include <cstdint>
#include <vector>

#include "render/geometry_producer.h"

namespace kvr {

class CommonPatchIndices : public Class<CommonPatchIndices, IndexProducer> {
public:
    static constexpr std::uint32_t class_id = 0x5f3a2c71;
    static constexpr bool archived = false;

    static constexpr std::int32_t north = 1;
    static constexpr std::int32_t east = 2;
    static constexpr std::int32_t south = 4;
    static constexpr std::int32_t west = 8;
    static constexpr std::int32_t variant_count = 16;

    // resolution: cells per patch side; step: grid points per cell of the
    // level (a power of two dividing the resolution).
    CommonPatchIndices(std::int32_t resolution_x, std::int32_t resolution_y, std::int32_t step_x,
                       std::int32_t step_y, std::int32_t variant);

    std::int32_t storage_kind() const override { return 0; }
    void index_layout(std::int32_t& primitive_kind, std::int32_t& index_count) override;
    void write_indices(std::uint16_t* destination, std::int32_t first, std::int32_t count) override;

    // Strip triangles to draw, degenerate ones included.
    std::int32_t primitive_count() const { return primitive_count_; }
    std::int32_t variant() const { return variant_; }
    // The whole buffer (primitive_count + 4 indices).
    const std::vector<std::uint16_t>& indices() const { return indices_; }

private:
    void build();

    std::int32_t resolution_x_;
    std::int32_t resolution_y_;
    std::int32_t step_x_;
    std::int32_t step_y_;
    std::int32_t variant_;
    std::int32_t primitive_count_ = 0;
    std::vector<std::uint16_t> indices_;
};

}  // namespace kvr
