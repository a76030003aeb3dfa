#include "game/cameras/camera_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvr {
namespace {

void expect_near(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(CameraInterpolation, XYAngleTurnsTheShorterWay) {
    struct Case {
        XYAngle from, to;
        float t;
        XYAngle expected;
    };
    const Case cases[] = {
        {{0, 0, 3.0f}, {10, 20, -3.0f}, 0.5f, {5, 10, (3.0f - 6.2831855f - 3.0f) / 2}},
        {{0, 0, -3.0f}, {0, 0, 3.0f}, 0.5f, {0, 0, (-3.0f + 6.2831855f + 3.0f) / 2}},
        {{1, 2, 0.5f}, {3, 4, 1.5f}, 0.0f, {1, 2, 0.5f}},
        {{1, 2, 0.5f}, {3, 4, 1.5f}, 1.0f, {3, 4, 1.5f}},
        // Weights are not clamped.
        {{0, 0, 0}, {1, 1, 1}, 2.0f, {2, 2, 2}},
        // A difference of exactly pi leaves the start angle alone.
        {{0, 0, 0}, {0, 0, 3.1415927f}, 0.5f, {0, 0, 3.1415927f / 2}},
    };
    for (const Case& c : cases) {
        const XYAngle r = interpolate_xy_angle(c.from, c.to, c.t);
        EXPECT_NEAR(r.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(r.angle, c.expected.angle, 1e-5f);
    }
    EXPECT_NEAR(interpolate_xy_angle({0, 0, 3.0f}, {0, 0, -3.0f}, 0.5f).angle, -3.1415927f, 1e-5f);
}

// Angles too far apart for whole turns to close the gap in float, or not
// finite, end at once: the turns are taken in one step, or not at all.
TEST(CameraInterpolation, AnglesFarApartOrNotFiniteEndTheWrap) {
    const XYAngle far = interpolate_xy_angle({0, 0, 0}, {0, 0, 1e9f}, 1.0f);
    EXPECT_FLOAT_EQ(far.angle, 1e9f);
    const XYAngle near = interpolate_xy_angle({0, 0, 1e9f + 0.5f}, {0, 0, 0.25f}, 0.0f);
    EXPECT_LE(std::fabs(near.angle - 0.25f), 3.1415927f);
    EXPECT_TRUE(std::isinf(interpolate_xy_angle({0, 0, 0}, {0, 0, INFINITY}, 1.0f).angle));
    EXPECT_TRUE(std::isinf(step_xy_angle({0, 0, -INFINITY}, {0, 0, 0}, 1, 1).angle));
}

TEST(CameraInterpolation, VectorsTurnAtAConstantRateAndChangeLengthLinearly) {
    struct Case {
        Vector3 a, b;
        float t;
        Vector3 expected;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {{1, 0, 0}, {0, 3, 0}, 0.0f, {1, 0, 0}},
        {{1, 0, 0}, {0, 3, 0}, 1.0f, {0, 3, 0}},
        {{1, 0, 0}, {0, 3, 0}, 0.5f, {2 * h, 2 * h, 0}},
        // Opposite directions turn about (0, 0, 1), or (1, 0, 0) near +z.
        {{1, 0, 0}, {-2, 0, 0}, 0.5f, {0, -1.5f, 0}},
        {{0, 0, 1}, {0, 0, -1}, 0.5f, {0, 1, 0}},
        // Parallel: along b at the blended length.
        {{1, 0, 0}, {3, 0, 0}, 0.5f, {2, 0, 0}},
        // A zero end scales the other.
        {{0, 0, 0}, {2, 4, 6}, 0.25f, {0.5f, 1, 1.5f}},
        {{2, 4, 6}, {0, 0, 0}, 0.25f, {1.5f, 3, 4.5f}},
    };
    for (const Case& c : cases) expect_near(interpolate_vector(c.a, c.b, c.t), c.expected);
}

TEST(CameraInterpolation, ByDistanceWalksThePathAtConstantSpeed) {
    // A quarter circle of radius 2 is pi long.
    const Vector3 a(2, 0, 0);
    const Vector3 b(0, 2, 0);
    const float h = std::sqrt(2.0f);
    expect_near(interpolate_vector_by_distance(a, b, 3.1415927f / 2), {h, h, 0});
    expect_near(interpolate_vector_by_distance(a, b, 100.0f), b);
    expect_near(interpolate_vector_by_distance(a, b, -1.0f), a);
    // Along one direction the path is the difference of the lengths.
    expect_near(interpolate_vector_by_distance({1, 0, 0}, {5, 0, 0}, 2.0f), {3, 0, 0});
    // A spiral from radius 1 to 3 over a quarter turn: the path's length
    // reaches the end, and less reaches a point of the blend.
    const Vector3 end = interpolate_vector_by_distance({1, 0, 0}, {0, 3, 0}, 3.7583f);
    expect_near(end, {0, 3, 0}, 1e-4f);
    const Vector3 part = interpolate_vector_by_distance({1, 0, 0}, {0, 3, 0}, 1.0f);
    EXPECT_GT(part.y, 0.0f);
    EXPECT_GT(part.x, 0.0f);
}

TEST(CameraInterpolation, SphericalTriplesBlendTheirVectors) {
    const Spherical from{2, 0, 0};
    const Spherical to{2, 0, 3.1415927f / 2};
    const Spherical mid = interpolate_spherical(from, to, 0.5f);
    EXPECT_NEAR(mid.r, 2, 1e-5f);
    EXPECT_NEAR(mid.theta, 0, 1e-5f);
    EXPECT_NEAR(mid.phi, 3.1415927f / 4, 1e-5f);
    const Spherical up = interpolate_spherical({1, 0, 0}, {1, 1.2f, 0}, 1.0f);
    EXPECT_NEAR(up.theta, 1.2f, 1e-5f);
    const Spherical zero = interpolate_spherical({1, 0.3f, 0.2f}, {0, 0, 0}, 1.0f);
    EXPECT_EQ(zero.r, 0.0f);
    EXPECT_EQ(zero.theta, 0.0f);
    EXPECT_EQ(zero.phi, 0.0f);
}

TEST(CameraInterpolation, StepsGoAtMostTheirStep) {
    const XYAngle same = step_xy_angle({1, 2, 3}, {1, 2, 3}, 5, 5);
    EXPECT_EQ(same.x, 1);
    EXPECT_EQ(same.y, 2);
    EXPECT_EQ(same.angle, 3);
    const XYAngle stepped = step_xy_angle({0, 0, 0}, {10, 10, 1}, 2, 4);
    EXPECT_NEAR(stepped.x, 2, 1e-5f);
    EXPECT_NEAR(stepped.y, 4, 1e-5f);
    EXPECT_NEAR(stepped.angle, 1, 1e-5f);  // the step covers the whole turn
    // The angle turns the shorter way: from 3 towards -3 passes pi.
    const XYAngle wrapped = step_xy_angle({0, 0, 3.0f}, {0, 0, -3.0f}, 1, 0.1f);
    EXPECT_NEAR(wrapped.angle, 3.0f - 6.2831855f + 0.1f, 1e-5f);
}

}  // namespace
}  // namespace kvr
