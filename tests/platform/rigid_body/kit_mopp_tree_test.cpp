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

// The scaled call hands over the same triangles, in runs, corners times the
// factor: compared with the per-triangle call over the whole row.
TEST_F(MoppTreeQueries, ScaledRunsMatchTheTriangleCall) {
    ASSERT_NE(tree, nullptr);
    const Vector4 low{-1, -1, -1, 0};
    const Vector4 high{100, 100, 1, 0};
    std::vector<float> expected;
    tree->triangles_in_box(low, high, [&](std::int32_t, const Vector4& a, const Vector4& b, const Vector4& c) {
        for (const Vector4* v : {&a, &b, &c}) expected.insert(expected.end(), {v->x * 10, v->y * 10, v->z * 10});
    });
    ASSERT_EQ(expected.size(), 9u * 2 * squares);

    struct Runs {
        std::vector<float> corners;
        int calls = 0;
    } runs;
    tree->triangles_in_box(
        low, high, 10.0f,
        [](void* context, const float* corners, int count) {
            auto& to = *static_cast<Runs*>(context);
            ++to.calls;
            to.corners.insert(to.corners.end(), corners, corners + 9 * count);
        },
        &runs);
    EXPECT_EQ(runs.corners, expected);
    EXPECT_GT(runs.calls, 1);
    EXPECT_LT(runs.calls, 2 * squares);

    runs = Runs();
    tree->triangles_in_box({100, 100, 100, 0}, {101, 101, 101, 0}, 10.0f,
                           [](void* context, const float*, int) { ++static_cast<Runs*>(context)->calls; }, &runs);
    EXPECT_EQ(runs.calls, 0);
}

TEST_F(MoppTreeQueries, SegmentAnswersTheNearestFraction) {
    EXPECT_NEAR(tree->segment_fraction({3, 1, 4, 0}, {3, 1, -4, 0}), 0.5f, 1e-5f);
    EXPECT_NEAR(tree->segment_fraction({3, 1, -1, 0}, {3, 1, 3, 0}), 0.25f, 1e-5f);  // from below
    EXPECT_EQ(tree->segment_fraction({3, 1, 4, 0}, {3, 1, 1, 0}), 1.0f);
    EXPECT_EQ(tree->segment_fraction({50, 1, 4, 0}, {50, 1, -4, 0}), 1.0f);
}

}  // namespace
}  // namespace kvr::rigid_body
