#include "render/surfaces/patch_indices.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kvr {
namespace {

struct Point {
    int x;
    int y;
};

// The strip's points in cells of its level.
std::vector<Point> strip_points(const CommonPatchIndices& set, int resolution, int step) {
    std::vector<Point> points;
    const int drawn = set.primitive_count() + 2;
    for (int i = 0; i < drawn; ++i) {
        const int vertex = set.indices()[static_cast<std::size_t>(i)];
        points.push_back({vertex % (resolution + 1) / step, vertex / (resolution + 1) / step});
    }
    return points;
}

// Twice the signed area of the strip's triangle i, in the strip's winding.
long area(const std::vector<Point>& p, std::size_t i) {
    Point a = p[i];
    Point b = p[i + 1];
    const Point c = p[i + 2];
    if (i % 2 == 1) std::swap(a, b);
    return static_cast<long>(b.x - a.x) * (c.y - a.y) - static_cast<long>(b.y - a.y) * (c.x - a.x);
}

bool inside(const std::vector<Point>& p, std::size_t i, double x, double y) {
    const auto edge = [](Point a, Point b, double px, double py) {
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    };
    const double e0 = edge(p[i], p[i + 1], x, y);
    const double e1 = edge(p[i + 1], p[i + 2], x, y);
    const double e2 = edge(p[i + 2], p[i], x, y);
    return (e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0);
}

bool same_triangle(const std::vector<Point>& p, std::size_t i, std::size_t j) {
    int matched = 0;
    for (std::size_t a = i; a < i + 3; ++a) {
        for (std::size_t b = j; b < j + 3; ++b) {
            if (p[a].x == p[b].x && p[a].y == p[b].y) {
                ++matched;
                break;
            }
        }
    }
    return matched == 3;
}

// What is wrong with the strip: cells not covered exactly once by the
// triangles of the strip's winding, triangles of the other one that are
// not copies of one of those (culling drops the copies; without culling
// they draw the same pixels), odd points of stitched sides.
std::string faults(const CommonPatchIndices& set, int resolution, int step) {
    const int n = resolution / step;
    const std::vector<Point> p = strip_points(set, resolution, step);
    std::string out;
    long winding = 0;
    for (std::size_t i = 0; i + 2 < p.size(); ++i) {
        const long a = area(p, i);
        if (a == 0) continue;
        if (winding == 0) winding = a > 0 ? 1 : -1;
        if ((a > 0 ? 1 : -1) == winding) continue;
        bool copy = false;
        for (std::size_t j = 0; j + 2 < p.size() && !copy; ++j) copy = area(p, j) * winding > 0 && same_triangle(p, i, j);
        if (!copy) out += "wound the other way at " + std::to_string(i) + "; ";
    }
    const std::array<std::array<double, 2>, 4> samples{{{0.25, 0.3}, {0.75, 0.7}, {0.3, 0.8}, {0.7, 0.2}}};
    for (int cy = 0; cy < n; ++cy) {
        for (int cx = 0; cx < n; ++cx) {
            for (const auto& s : samples) {
                int covered = 0;
                for (std::size_t i = 0; i + 2 < p.size(); ++i) {
                    if (area(p, i) * winding > 0 && inside(p, i, cx + s[0], cy + s[1])) ++covered;
                }
                if (covered != 1)
                    out += "cell " + std::to_string(cx) + "," + std::to_string(cy) + " x" + std::to_string(covered) + "; ";
            }
        }
    }
    const int variant = set.variant();
    for (const Point& q : p) {
        const bool odd_north = (variant & 1) && q.y == 0 && q.x % 2 == 1;
        const bool odd_east = (variant & 2) && q.x == n && q.y % 2 == 1;
        const bool odd_south = (variant & 4) && q.y == n && q.x % 2 == 1;
        const bool odd_west = (variant & 8) && q.x == 0 && q.y % 2 == 1;
        if (odd_north || odd_east || odd_south || odd_west)
            out += "odd side point " + std::to_string(q.x) + "," + std::to_string(q.y) + "; ";
    }
    return out;
}

TEST(CommonPatchIndicesTest, EveryVariantCoversEveryCellOnceWithOneWinding) {
    for (const int resolution : {4, 8, 16, 32}) {
        // Every level of a small patch; the finest ones of a large patch
        // repeat what those show.
        for (int step = resolution == 32 ? 4 : 1; step <= resolution / 4; step *= 2) {
            for (int variant = 0; variant < 16; ++variant) {
                const CommonPatchIndices set(resolution, resolution, step, step, variant);
                EXPECT_EQ(faults(set, resolution, step), "")
                    << "resolution " << resolution << " step " << step << " variant " << variant;
            }
        }
    }
}

TEST(CommonPatchIndicesTest, StripsStartAsLaidOutAndCountTheirTriangles) {
    struct Case {
        int resolution, step, variant;
        std::vector<int> first;  // grid points (x, y), flattened
        int primitive_count;
    };
    const std::vector<Case> cases = {
        {4, 1, 0, {0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 3, 0, 3, 1, 4, 0, 4, 1, 4, 1, 4, 1, 4, 2, 4, 1, 3, 2}, 46},
        // North stitched: only even points along row 0.
        {4, 1, 1, {0, 0, 0, 1, 2, 0, 1, 1, 2, 0, 2, 1, 4, 0, 3, 1, 4, 0, 4, 1}, 44},
        // All four: the walk starts two cells along the north side.
        {4, 1, 15, {2, 0, 2, 1, 4, 0, 3, 1}, 30},
        {8, 2, 15, {2, 0, 2, 1, 4, 0, 3, 1}, 30},
        {32, 16, 0, {0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 1, 2, 1}, 14},
        // The coarsest level cannot stitch: its variants draw the plain strip.
        {4, 2, 5, {0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 1, 2, 1}, 14},
    };
    for (const Case& c : cases) {
        CommonPatchIndices set(c.resolution, c.resolution, c.step, c.step, c.variant);
        SCOPED_TRACE(testing::Message() << "resolution " << c.resolution << " step " << c.step << " variant "
                                        << c.variant);
        EXPECT_EQ(set.primitive_count(), c.primitive_count);
        std::int32_t kind = 0;
        std::int32_t count = 0;
        set.index_layout(kind, count);
        EXPECT_EQ(kind, 4);
        EXPECT_EQ(count, c.primitive_count + 4);
        std::vector<std::uint16_t> written(static_cast<std::size_t>(count));
        set.write_indices(written.data(), 0, count);
        const int row = c.resolution + 1;
        for (std::size_t i = 0; i < c.first.size() / 2; ++i)
            EXPECT_EQ(written[i], (c.first[2 * i] + c.first[2 * i + 1] * row) * c.step) << "index " << i;
    }
}

}  // namespace
}  // namespace kvr
