// The neighbour search of the kit's fluids: cells one radius wide, rebuilt
// each step in two passes over the points (count, then place), so a query
// visits the 27 cells around a point. Where the points' cells span a box
// of at most a few cells a point, the cells are that box's array, whose
// rows of three cells are one run of points; a fluid spread wider hashes
// its cells into buckets, where cells that share a bucket only cost a
// distance test more. Either way a query meets the cells in the same
// order (z, then y, then x), each cell's points in their index order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "utility/math/math_types.h"

namespace kvr::platform {

class FluidNeighbours {
public:
    // The points must stay where they are until the next build; radius > 0.
    // They may move in between: a query tests where they are now, among
    // the cells they were in at the build.
    void build(const Vector3* points, std::uint32_t count, float radius) {
        inverse_ = 1.0f / radius;
        order_.resize(count);
        keys_.resize(count);
        std::uint32_t buckets = dense_cells(points, count);
        dense_ = buckets != 0;
        if (dense_) {
            for (std::uint32_t i = 0; i < count; ++i)
                keys_[i] = static_cast<std::uint32_t>(dense_index(cell(points[i].x), cell(points[i].y), cell(points[i].z)));
        } else {
            buckets = 64;
            while (buckets < count * 2) buckets *= 2;
            mask_ = buckets - 1;
            for (std::uint32_t i = 0; i < count; ++i)
                keys_[i] = bucket(cell(points[i].x), cell(points[i].y), cell(points[i].z));
        }
        starts_.assign(buckets + 1, 0);
        for (std::uint32_t i = 0; i < count; ++i) ++starts_[keys_[i] + 1];
        for (std::uint32_t b = 0; b < buckets; ++b) starts_[b + 1] += starts_[b];
        fill_.assign(starts_.begin(), starts_.end() - 1);
        for (std::uint32_t i = 0; i < count; ++i) order_[fill_[keys_[i]]++] = i;
    }

    // Calls visit(index, distance) for every point within the radius of p,
    // p itself included when it is one of them.
    template <class Visit>
    void for_each(const Vector3* points, const Vector3& p, float radius, Visit&& visit) const {
        const float r2 = radius * radius;
        const auto test = [&](std::uint32_t first, std::uint32_t end) {
            for (std::uint32_t k = first; k < end; ++k) {
                const std::uint32_t j = order_[k];
                const Vector3 d = points[j] - p;
                const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
                if (d2 <= r2) visit(j, std::sqrt(d2));
            }
        };
        const std::int32_t cx = cell(p.x);
        const std::int32_t cy = cell(p.y);
        const std::int32_t cz = cell(p.z);
        if (dense_) {
            // The row's cells within the box, then each row in it.
            const std::int64_t x = std::int64_t{cx} - low_[0];
            const std::int64_t y = std::int64_t{cy} - low_[1];
            const std::int64_t z = std::int64_t{cz} - low_[2];
            const std::int64_t x0 = std::max<std::int64_t>(x - 1, 0);
            const std::int64_t x1 = std::min<std::int64_t>(x + 1, size_[0] - 1);
            if (x0 > x1) return;
            for (std::int64_t rz = std::max<std::int64_t>(z - 1, 0); rz <= std::min<std::int64_t>(z + 1, size_[2] - 1); ++rz) {
                for (std::int64_t ry = std::max<std::int64_t>(y - 1, 0); ry <= std::min<std::int64_t>(y + 1, size_[1] - 1);
                     ++ry) {
                    const auto row = static_cast<std::uint32_t>((rz * size_[1] + ry) * size_[0]);
                    test(starts_[row + static_cast<std::uint32_t>(x0)], starts_[row + static_cast<std::uint32_t>(x1) + 1]);
                }
            }
            return;
        }
        std::uint32_t seen[27];
        std::uint32_t seen_count = 0;
        // A bucket's bit set when it was visited; only a set bit (another
        // bucket's, mostly) asks the list.
        std::uint64_t seen_bits[4] = {};
        for (std::int32_t dz = -1; dz <= 1; ++dz) {
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    const std::uint32_t b = bucket(cx + dx, cy + dy, cz + dz);
                    // Two cells in one bucket: visit it once.
                    std::uint64_t& word = seen_bits[(b >> 6) & 3];
                    const std::uint64_t bit = std::uint64_t{1} << (b & 63);
                    if ((word & bit) != 0) {
                        bool again = false;
                        for (std::uint32_t s = 0; s < seen_count; ++s) again = again || seen[s] == b;
                        if (again) continue;
                    }
                    word |= bit;
                    seen[seen_count++] = b;
                    test(starts_[b], starts_[b + 1]);
                }
            }
        }
    }

private:
    // Most cells a point the box of the points' cells may have to be kept
    // as an array.
    static constexpr std::int64_t dense_cells_a_point = 8;

    // Far points share the outermost cells (NaN the middle one), whose
    // neighbours are still within int.
    std::int32_t cell(float v) const {
        const float c = std::floor(v * inverse_);
        if (std::isnan(c)) return 0;
        return static_cast<std::int32_t>(std::clamp(c, -2.0e9f, 2.0e9f));
    }
    std::uint32_t bucket(std::int32_t x, std::int32_t y, std::int32_t z) const {
        const std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                                static_cast<std::uint32_t>(z) * 83492791u;
        return h & mask_;
    }
    std::int64_t dense_index(std::int32_t x, std::int32_t y, std::int32_t z) const {
        return ((std::int64_t{z} - low_[2]) * size_[1] + (std::int64_t{y} - low_[1])) * size_[0] + (std::int64_t{x} - low_[0]);
    }

    // Notes the box of the points' cells; answers its cell count when it
    // is small enough to be an array, else 0.
    std::uint32_t dense_cells(const Vector3* points, std::uint32_t count) {
        if (count == 0) return 0;
        std::int32_t high[3] = {};
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::int32_t c[3] = {cell(points[i].x), cell(points[i].y), cell(points[i].z)};
            for (int a = 0; a < 3; ++a) {
                low_[a] = i == 0 ? c[a] : std::min(low_[a], c[a]);
                high[a] = i == 0 ? c[a] : std::max(high[a], c[a]);
            }
        }
        std::int64_t cells = 1;
        // Within the 32-bit keys, and each factor checked before it
        // multiplies, so a far-flung point cannot overflow the count.
        const std::int64_t most = std::min<std::int64_t>(std::max<std::int64_t>(64, dense_cells_a_point * count),
                                                         std::int64_t{1} << 30);
        for (int a = 0; a < 3; ++a) {
            size_[a] = std::int64_t{high[a]} - low_[a] + 1;
            if (size_[a] > most / cells) return 0;
            cells *= size_[a];
        }
        return static_cast<std::uint32_t>(cells);
    }

    float inverse_ = 1.0f;
    std::uint32_t mask_ = 0;
    bool dense_ = false;
    std::int32_t low_[3] = {};
    std::int64_t size_[3] = {};
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> fill_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> keys_;
};

}  // namespace kvr::platform
