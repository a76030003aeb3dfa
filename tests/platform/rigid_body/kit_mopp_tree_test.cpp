#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/rigid_body/kit_mopp.h"
#include "platform/rigid_body/kit_shapes.h"

namespace kvr::rigid_body {
namespace {

// A row of unit squares along x (two triangles each) at z = 0, at scale 2.
class MoppTreeQueries : public ::testing::Test {
protected:
    MoppTreeQueries() {
        std::vector<Vector4> vertices;
        std::vector<std::int32_t> triangles;
        for (int i = 0; i <= squares; ++i) {
            vertices.push_back({static_cast<float>(i), 0, 0, 0});
            vertices.push_back({static_cast<float>(i), 1, 0, 0});
        }
        for (int i = 0; i < squares; ++i) {
            const std::int32_t a = 2 * i;
            triangles.insert(triangles.end(), {a, a + 2, a + 1, a + 2, a + 3, a + 1});
        }
        mesh = TriangleMeshShape::create(vertices, triangles, {2, 2, 2, 0}, 0.0f);
        code = MoppCode::build(*mesh);
        tree = MoppTreeShape::create(mesh, code);
    }
    ~MoppTreeQueries() override {
        release(tree);
        release(code);
        release(mesh);
    }

    static constexpr int squares = 20;  // more triangles than one run of the scaled call
    TriangleMeshShape* mesh = nullptr;
    MoppCode* code = nullptr;
    MoppTreeShape* tree = nullptr;
};

TEST_F(MoppTreeQueries, BoxFindsTheTrianglesItMeetsScaled) {
    ASSERT_NE(tree, nullptr);
    std::vector<std::int32_t> found;
    float lowest_x = 100.0f;
    tree->triangles_in_box({4.5f, 0.5f, -1, 0}, {5.5f, 1.5f, 1, 0},
                           [&](std::int32_t index, const Vector4& a, const Vector4& b, const Vector4& c) {
                               found.push_back(index);
                               lowest_x = std::min({lowest_x, a.x, b.x, c.x});
                           });
    std::sort(found.begin(), found.end());
    // Scaled by 2, the box spans x 2.25 to 2.75 of the mesh: square 2.
    EXPECT_EQ(found, (std::vector<std::int32_t>{4, 5}));
    EXPECT_FLOAT_EQ(lowest_x, 4.0f);

    found.clear();
    tree->triangles_in_box({100, 100, 100, 0}, {101, 101, 101, 0},
                           [&](std::int32_t index, const Vector4&, const Vector4&, const Vector4&) {
                               found.push_back(index);
                           });
    EXPECT_TRUE(found.empty());
}

// What the triangle call hands over, times the factor, and what the run
// call writes, run after run, in a run of `capacity` triangles.
struct ScaledRoads {
    std::vector<float> expected;
    std::vector<float> written;
    int runs = 0;
};

ScaledRoads scaled_roads(const MoppTreeShape& tree, const Vector4& low, const Vector4& high, float factor,
                         int capacity) {
    ScaledRoads roads;
    tree.triangles_in_box(low, high, [&](std::int32_t, const Vector4& a, const Vector4& b, const Vector4& c) {
        for (const Vector4* v : {&a, &b, &c})
            roads.expected.insert(roads.expected.end(), {v->x * factor, v->y * factor, v->z * factor});
    });
    struct Sink {
        ScaledRoads* roads;
        std::vector<float> run;
    } sink{&roads, std::vector<float>(9 * static_cast<std::size_t>(capacity), -1.0f)};
    tree.triangles_in_box(low, high, factor,
                          {sink.run.data(), capacity,
                           [](void* context, int count) {
                               auto& to = *static_cast<Sink*>(context);
                               ++to.roads->runs;
                               to.roads->written.insert(to.roads->written.end(), to.run.begin(),
                                                        to.run.begin() + 9 * count);
                           },
                           &sink});
    return roads;
}

// The run call writes the same triangles in the same order, corners times
// the factor, run after run: compared with the triangle call over the row.
TEST_F(MoppTreeQueries, ScaledRunsMatchTheTriangleCall) {
    ASSERT_NE(tree, nullptr);
    const ScaledRoads roads = scaled_roads(*tree, {-1, -1, -1, 0}, {100, 100, 1, 0}, 10.0f, 16);
    ASSERT_EQ(roads.expected.size(), 9u * 2 * squares);
    EXPECT_EQ(roads.written, roads.expected);
    EXPECT_EQ(roads.runs, 3);  // 40 triangles: 16, 16 and the last 8

    EXPECT_EQ(scaled_roads(*tree, {100, 100, 100, 0}, {101, 101, 101, 0}, 10.0f, 16).runs, 0);
}

// Engine units over the kit's metres, on corners that do not scale
// exactly: the run call rounds as the triangle call does, bit for bit.
TEST(MoppTreeScaledRuns, RoundLikeTheTriangleCall) {
    std::vector<Vector4> vertices;
    std::vector<std::int32_t> triangles;
    for (int i = 0; i < 30; ++i) {
        const float x = 13.37f * static_cast<float>(i) + 0.3f;
        vertices.push_back({x, 7.1f * static_cast<float>(i % 3), 0.7f * static_cast<float>(i), 0});
        if (i >= 2) triangles.insert(triangles.end(), {i - 2, i - 1, i});
    }
    TriangleMeshShape* mesh = TriangleMeshShape::create(vertices, triangles, {0.01f, 0.01f, 0.01f, 0}, 0.0f);
    MoppCode* code = MoppCode::build(*mesh);
    MoppTreeShape* tree = MoppTreeShape::create(mesh, code);
    ASSERT_NE(tree, nullptr);
    const ScaledRoads roads = scaled_roads(*tree, {-10, -10, -10, 0}, {10, 10, 10, 0}, 100.0f, 32);
    EXPECT_EQ(roads.expected.size(), 9u * 28);
    EXPECT_EQ(roads.written, roads.expected);
    release(tree);
    release(code);
    release(mesh);
}

TEST_F(MoppTreeQueries, SegmentAnswersTheNearestFraction) {
    EXPECT_NEAR(tree->segment_fraction({3, 1, 4, 0}, {3, 1, -4, 0}), 0.5f, 1e-5f);
    EXPECT_NEAR(tree->segment_fraction({3, 1, -1, 0}, {3, 1, 3, 0}), 0.25f, 1e-5f);  // from below
    EXPECT_EQ(tree->segment_fraction({3, 1, 4, 0}, {3, 1, 1, 0}), 1.0f);
    EXPECT_EQ(tree->segment_fraction({50, 1, 4, 0}, {50, 1, -4, 0}), 1.0f);
}

}  // namespace
}  // namespace kvr::rigid_body
