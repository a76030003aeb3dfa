// A triangle mesh written straight on Bullet, the yardstick of
// decal_gather_bench.cpp: a quantised btBvhTriangleMeshShape over the same
// vertices and triangles, asked for the triangles in boxes with
// processAllTriangles. Benchmark use only; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace bench::raw_bullet {

class TriangleMesh {
public:
    // Vertices x, y, z each; triangles three vertex numbers each.
    TriangleMesh(const std::vector<float>& vertices, const std::vector<std::int32_t>& triangles);
    ~TriangleMesh();
    // The triangles whose bounds meet each box (min x, y, z, max x, y, z);
    // answers how many, summed over the boxes.
    std::int64_t count_in_boxes(const std::vector<float>& boxes) const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace bench::raw_bullet
