// A triangle's normal and the point of it nearest to another.
#include "utility/math/triangle_queries.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

void expect_near(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(TriangleQueries, NormalFollowsTheCornersOrderAndIsZeroWhenDegenerate) {
    // (C - A) x (B - A): with these corners, down the z axis.
    expect_near(triangle_normal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {0, 0, -1});
    expect_near(triangle_normal({0, 0, 0}, {0, 1, 0}, {1, 0, 0}), {0, 0, 1});
    expect_near(triangle_normal({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), {0, 0, 0});
    expect_near(triangle_normal({0, 0, 0}, {1e-3f, 0, 0}, {0, 1e-3f, 0}), {0, 0, 0});
}

TEST(TriangleQueries, NearestPointIsTheFootInsideAndOnTheBoundaryOutside) {
    const Vector3 a{0, 0, 0};
    const Vector3 b{4, 0, 0};
    const Vector3 c{0, 4, 0};
    struct Case {
        Vector3 point;
        Vector3 nearest;
    };
    for (const Case& test : {Case{{1, 1, 5}, {1, 1, 0}},        // above the middle: its foot
                             Case{{1, 1, -3}, {1, 1, 0}},       // below it
                             Case{{-2, -3, 1}, {0, 0, 0}},      // beyond corner A
                             Case{{6, -1, 0}, {4, 0, 0}},       // beyond corner B
                             Case{{2, -5, 2}, {2, 0, 0}},       // beyond edge A-B
                             Case{{3, 3, 0}, {2, 2, 0}}}) {     // beyond edge B-C
        expect_near(closest_point_on_triangle(a, b, c, test.point), test.nearest);
    }
    // A degenerate triangle projects nothing; the point ends on its segment.
    const Vector3 on_line = closest_point_on_triangle({0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {1, 3, 0});
    EXPECT_EQ(on_line.y, 0.0f);
    EXPECT_EQ(on_line.z, 0.0f);
}

}  // namespace
}  // namespace kvr
