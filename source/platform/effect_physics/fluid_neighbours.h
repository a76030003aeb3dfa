// The neighbour search of the kit's fluids: a spatial hash of cells one
// radius wide, rebuilt each step in two passes over the points (count,
// then place), so a query visits the 27 cells around a point. Cells that
// share a bucket only cost a distance test more.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "utility/math/math_types.h"

namespace kvr::platform {

class FluidNeighbours {
public:
    // The points must stay where they are until the next build; radius > 0.
    void build(const Vector3* points, std::uint32_t count, float radius) {
        inverse_ = 1.0f / radius;
        std::uint32_t buckets = 64;
        while (buckets < count * 2) buckets *= 2;
        mask_ = buckets - 1;
        starts_.assign(buckets + 1, 0);
        order_.resize(count);
        keys_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            keys_[i] = bucket(cell(points[i].x), cell(points[i].y), cell(points[i].z));
            ++starts_[keys_[i] + 1];
        }
        for (std::uint32_t b = 0; b < buckets; ++b) starts_[b + 1] += starts_[b];
        fill_ = starts_;
        for (std::uint32_t i = 0; i < count; ++i) order_[fill_[keys_[i]]++] = i;
    }

    // Calls visit(index, distance) for every point within the radius of p,
    // p itself included when it is one of them.
    template <class Visit>
    void for_each(const Vector3* points, const Vector3& p, float radius, Visit&& visit) const {
        const float r2 = radius * radius;
        const std::int32_t cx = cell(p.x);
        const std::int32_t cy = cell(p.y);
        const std::int32_t cz = cell(p.z);
        std::uint32_t seen[27];
        std::uint32_t seen_count = 0;
        for (std::int32_t dz = -1; dz <= 1; ++dz) {
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    const std::uint32_t b = bucket(cx + dx, cy + dy, cz + dz);
                    // Two cells in one bucket: visit it once.
                    bool again = false;
                    for (std::uint32_t s = 0; s < seen_count; ++s) again = again || seen[s] == b;
                    if (again) continue;
                    seen[seen_count++] = b;
                    for (std::uint32_t k = starts_[b]; k < starts_[b + 1]; ++k) {
                        const std::uint32_t j = order_[k];
                        const Vector3 d = points[j] - p;
                        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
                        if (d2 <= r2) visit(j, std::sqrt(d2));
                    }
                }
            }
        }
    }

private:
    std::int32_t cell(float v) const { return static_cast<std::int32_t>(std::floor(v * inverse_)); }
    std::uint32_t bucket(std::int32_t x, std::int32_t y, std::int32_t z) const {
        const std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                                static_cast<std::uint32_t>(z) * 83492791u;
        return h & mask_;
    }

    float inverse_ = 1.0f;
    std::uint32_t mask_ = 0;
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> fill_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> keys_;
};

}  // namespace kvr::platform
