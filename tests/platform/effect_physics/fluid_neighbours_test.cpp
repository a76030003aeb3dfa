#include "platform/effect_physics/fluid_neighbours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kvr::platform {
namespace {

constexpr float radius = 0.025f;

// Every point within the radius of p, by testing them all.
std::vector<std::uint32_t> all_within(const std::vector<Vector3>& points, const Vector3& p) {
    std::vector<std::uint32_t> found;
    for (std::uint32_t j = 0; j < points.size(); ++j) {
        const Vector3 d = points[j] - p;
        if (d.x * d.x + d.y * d.y + d.z * d.z <= radius * radius) found.push_back(j);
    }
    return found;
}

// Each point's query against the brute search: the same points, each once,
// with its distance.
void expect_all_found(const FluidNeighbours& grid, const std::vector<Vector3>& points,
                      const std::vector<Vector3>& queries) {
    for (const Vector3& q : queries) {
        std::vector<std::uint32_t> found;
        grid.for_each(points.data(), q, radius, [&](std::uint32_t j, float r) {
            found.push_back(j);
            EXPECT_NEAR(r, (points[j] - q).length(), 1e-6f);
        });
        std::sort(found.begin(), found.end());
        ASSERT_EQ(found, all_within(points, q)) << "at " << q.x << ", " << q.y << ", " << q.z;
    }
}

std::vector<Vector3> scattered(std::uint32_t n, float extent, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> along(-extent, extent);
    std::vector<Vector3> points;
    for (std::uint32_t i = 0; i < n; ++i) points.push_back({along(random), along(random), along(random)});
    return points;
}

TEST(FluidNeighbours, FindsWhatTestingEveryPointFinds) {
    // A pool packed in a few cells (kept as an array of cells), a spray
    // spread far wider than its points (hashed), and a lone point.
    struct Case {
        const char* name;
        std::vector<Vector3> points;
    };
    const Case cases[] = {
        {"pool", scattered(800, 0.1f, 1)},
        {"spray", scattered(300, 50.0f, 2)},
        {"spray with a pool", [] {
             std::vector<Vector3> points = scattered(400, 0.05f, 3);
             for (const Vector3& p : scattered(100, 30.0f, 4)) points.push_back(p);
             return points;
         }()},
        {"one point", {{1.0f, -2.0f, 3.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FluidNeighbours grid;
        grid.build(c.points.data(), static_cast<std::uint32_t>(c.points.size()), radius);
        std::vector<Vector3> queries = c.points;
        // Beyond the points' box, and just outside its cells.
        queries.push_back({100.0f, 100.0f, 100.0f});
        queries.push_back(c.points[0] + Vector3{0.0f, 0.0f, 0.9f * radius});
        expect_all_found(grid, c.points, queries);
    }
}

TEST(FluidNeighbours, PointsMovedSinceTheBuildAreTestedWhereTheyAreNow) {
    std::vector<Vector3> points = scattered(500, 0.1f, 5);
    FluidNeighbours grid;
    grid.build(points.data(), static_cast<std::uint32_t>(points.size()), radius);
    // Nudged by less than a cell: still among the cells a query visits.
    std::mt19937 random(6);
    std::uniform_real_distribution<float> nudge(-0.2f * radius, 0.2f * radius);
    for (Vector3& p : points) p = p + Vector3{nudge(random), nudge(random), nudge(random)};
    for (const Vector3& q : points) {
        std::vector<std::uint32_t> found;
        grid.for_each(points.data(), q, radius, [&](std::uint32_t j, float) { found.push_back(j); });
        for (const std::uint32_t j : found) EXPECT_LE((points[j] - q).length(), radius * 1.0001f);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
    }
}

TEST(FluidNeighbours, ANewBuildForgetsTheOldPoints) {
    const std::vector<Vector3> pool = scattered(200, 0.05f, 7);
    const std::vector<Vector3> spray = scattered(50, 20.0f, 8);
    FluidNeighbours grid;
    grid.build(pool.data(), static_cast<std::uint32_t>(pool.size()), radius);
    grid.build(spray.data(), static_cast<std::uint32_t>(spray.size()), radius);
    expect_all_found(grid, spray, spray);
    grid.build(pool.data(), static_cast<std::uint32_t>(pool.size()), radius);
    expect_all_found(grid, pool, pool);
    grid.build(pool.data(), 0, radius);
    std::uint32_t visits = 0;
    grid.for_each(pool.data(), pool[0], radius, [&](std::uint32_t, float) { ++visits; });
    EXPECT_EQ(visits, 0u);
}

// Points past int's cells (and a NaN) share the outermost cells: the near
// ones are still found as the brute search finds them.
TEST(FluidNeighbours, FarAndNotFinitePointsLeaveTheNearOnesFound) {
    const float most = std::numeric_limits<float>::max();
    const std::vector<Vector3> points = {{0, 0, 0},           {0.01f, 0, 0},       {1.0e30f, 0, 0},
                                         {-most, most, 0},    {1.0e30f, 0.01f, 0}, {std::nanf(""), 0, 0},
                                         {0, -1.0e20f, 1e20f}};
    FluidNeighbours grid;
    grid.build(points.data(), static_cast<std::uint32_t>(points.size()), radius);
    expect_all_found(grid, points, {points[0], points[1], points[2], points[4]});
}

}  // namespace
}  // namespace kvr::platform
