#include "utility/math/math_types.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

namespace kvr {
namespace {

constexpr float pi = 3.1415927f;

void expect_near(const Vector3& actual, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expect_near(const Matrix4& actual, const Matrix4& expected, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element " << r << ", " << c;
        }
    }
}

void expect_near(const GQuat& actual, const GQuat& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// The same rotation: q and -q are equal as rotations.
void expect_same_rotation(const GQuat& actual, const GQuat& expected, float tolerance) {
    const float d =
        actual.x * expected.x + actual.y * expected.y + actual.z * expected.z + actual.w * expected.w;
    EXPECT_NEAR(std::fabs(d), 1.0f, tolerance)
        << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ")";
}

GQuat random_rotation(std::mt19937& random) {
    std::normal_distribution<float> normal;
    GQuat q(normal(random), normal(random), normal(random), normal(random));
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return q / l;
}

// Rotating v by q as the Hamilton product q v q^-1.
Vector3 hamilton_rotate(const GQuat& q, const Vector3& v) {
    GQuat inverse = q;
    inverse.invert();
    const GQuat r = GQuat::multiply(GQuat::multiply(q, GQuat(v.x, v.y, v.z, 0.0f)), inverse);
    return {r.x, r.y, r.z};
}

TEST(MathTypes, EulerAnglesTurnAboutFixedAxesInTheOrderXYZ) {
    // Each single turn is right-handed.
    expect_near(Vector3::transform({0, 1, 0}, Matrix4::from_euler_angles(pi / 2, 0, 0)), {0, 0, 1}, 1e-6f);
    expect_near(Vector3::transform({0, 0, 1}, Matrix4::from_euler_angles(0, pi / 2, 0)), {1, 0, 0}, 1e-6f);
    expect_near(Vector3::transform({1, 0, 0}, Matrix4::from_euler_angles(0, 0, pi / 2)), {0, 1, 0}, 1e-6f);

    // The combination is Rx * Ry * Rz for row vectors: x acts first.
    const float a = 0.3f, b = -0.7f, c = 1.9f;
    const Matrix4 product =
        Matrix4::multiply(Matrix4::multiply(Matrix4::from_euler_angles(a, 0, 0), Matrix4::from_euler_angles(0, b, 0)),
                 Matrix4::from_euler_angles(0, 0, c));
    expect_near(Matrix4::from_euler_angles(a, b, c), product, 1e-6f);
    // The x turn of (0, 0, 1) by a quarter gives (0, -1, 0); the z turn then takes -y to +x.
    expect_near(Vector3::transform({0, 0, 1}, Matrix4::from_euler_angles(pi / 2, 0, pi / 2)), {1, 0, 0},
                1e-6f);
}

TEST(MathTypes, EulerAnglesRoundTrip) {
    const std::array<std::array<float, 3>, 6> cases{{
        {0.0f, 0.0f, 0.0f},
        {0.5f, -0.25f, 2.0f},
        {-3.0f, 1.2f, -1.0f},
        {1.0f, -1.5f, 3.0f},
        {2.5f, 0.0f, -2.9f},
        {0.0f, 0.9f, 0.0f},
    }};
    for (const auto& [a, b, c] : cases) {
        float ra = 9, rb = 9, rc = 9;
        Matrix4::to_euler_angles(Matrix4::from_euler_angles(a, b, c), ra, rb, rc);
        EXPECT_NEAR(ra, a, 1e-4f) << a << " " << b << " " << c;
        EXPECT_NEAR(rb, b, 1e-4f) << a << " " << b << " " << c;
        EXPECT_NEAR(rc, c, 1e-4f) << a << " " << b << " " << c;
    }
}

TEST(MathTypes, EulerAnglesAtGimbalLock) {
    const Matrix4 m = Matrix4::from_euler_angles(0, pi / 2, 0);
    expect_near(Vector3::transform({1, 0, 0}, m), {0, 0, -1}, 1e-6f);
    float a = 9, b = 9, c = 9;
    Matrix4::to_euler_angles(m, a, b, c);
    EXPECT_FLOAT_EQ(b, 1.5707964f);
    EXPECT_EQ(a, 0.0f);
    EXPECT_NEAR(c, 0.0f, 1e-6f);

    // The x and z turns merge into c; the matrix is still the same.
    const Matrix4 locked = Matrix4::from_euler_angles(0.4f, -pi / 2, 0.3f);
    Matrix4::to_euler_angles(locked, a, b, c);
    EXPECT_FLOAT_EQ(b, -1.5707964f);
    EXPECT_EQ(a, 0.0f);
    expect_near(Matrix4::from_euler_angles(a, b, c), locked, 1e-5f);
}

TEST(MathTypes, QuaternionMatrixIsTheHamiltonRotation) {
    std::mt19937 random(7);
    const std::array<Vector3, 3> vectors{{{1, 0, 0}, {0.2f, -3, 0.5f}, {-1, 2, 4}}};
    for (int i = 0; i < 50; ++i) {
        const GQuat q = random_rotation(random);
        for (const Vector3& v : vectors) {
            expect_near(Vector3::transform(v, q.to_matrix()), hamilton_rotate(q, v), 1e-5f);
        }
        // The product turns by its right factor first.
        const GQuat p = random_rotation(random);
        expect_near(GQuat::multiply(q, p).to_matrix(), Matrix4::multiply(p.to_matrix(), q.to_matrix()), 1e-5f);
    }
    expect_near(Vector3::transform({1, 0, 0}, GQuat::from_axis_angle({0, 0, 1}, pi / 2).to_matrix()),
                {0, 1, 0}, 1e-6f);
}

TEST(MathTypes, QuaternionMatrixRoundTrip) {
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        const GQuat q = random_rotation(random);
        GQuat back;
        back.set_from_rotation_matrix(q.to_matrix());
        expect_same_rotation(back, q, 2e-4f);

        // Scaled rows give the same rotation through set_from_matrix.
        Matrix4 scaled = Matrix4::from_rotation_translation(q, {5, -6, 7});
        for (int c = 0; c < 3; ++c) {
            scaled.m[0][c] *= 3.0f;
            scaled.m[1][c] *= 0.25f;
            scaled.m[2][c] *= 40.0f;
        }
        GQuat unscaled;
        unscaled.set_from_matrix(scaled);
        expect_same_rotation(unscaled, q, 2e-4f);
    }
    // Half turns about each axis: the trace is below 1, the other branch.
    for (const Vector3 axis :
         {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(0.6f, 0, 0.8f)}) {
        const GQuat q = GQuat::from_axis_angle(axis, 3.0f);
        GQuat back;
        back.set_from_rotation_matrix(q.to_matrix());
        expect_same_rotation(back, q, 2e-4f);
    }
}

TEST(MathTypes, AxisAngleRoundTrip) {
    const Vector3 axis = Vector3(1, -2, 0.5f).normalized();
    Vector3 out_axis;
    float out_angle = 0;
    GQuat::from_axis_angle(axis, 2.5f).to_axis_angle(out_axis, out_angle);
    expect_near(out_axis, axis, 1e-6f);
    EXPECT_NEAR(out_angle, 2.5f, 1e-6f);
    EXPECT_NEAR(GQuat::from_axis_angle(axis, 2.5f).angle(), 2.5f, 1e-6f);

    // No vector part: the axis is passed through unchanged.
    GQuat(0, 0, 0, 1).to_axis_angle(out_axis, out_angle);
    EXPECT_EQ(out_axis, Vector3(0, 0, 0));
    EXPECT_EQ(out_angle, 0.0f);
}

// Gauss-Jordan elimination with partial pivoting, in double precision.
std::array<std::array<double, 4>, 4> reference_inverse(const Matrix4& matrix) {
    std::array<std::array<double, 8>, 4> a{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) a[r][c] = matrix.m[r][c];
        a[r][4 + r] = 1.0;
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        }
        std::swap(a[col], a[pivot]);
        const double p = a[col][col];
        for (double& v : a[col]) v /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    std::array<std::array<double, 4>, 4> result{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) result[r][c] = a[r][4 + c];
    }
    return result;
}

TEST(MathTypes, InverseMatchesADoublePrecisionReference) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    double worst = 0.0;
    for (int i = 0; i < 500; ++i) {
        Matrix4 m;
        if (i % 2 == 0) {
            // A general matrix kept well conditioned by a dominant diagonal.
            for (auto& row : m.m) {
                for (float& v : row) v = unit(random);
            }
            for (int d = 0; d < 4; ++d) m.m[d][d] += (d % 2 == 0 ? 4.0f : -4.0f);
        } else {
            // A scaled rotation with a translation, as the engine builds them.
            m = Matrix4::from_rotation_translation(
                random_rotation(random), {100 * unit(random), 100 * unit(random), 100 * unit(random)});
            for (int r = 0; r < 3; ++r) {
                const float s = scale(random);
                for (int c = 0; c < 3; ++c) m.m[r][c] *= s;
            }
        }
        const auto expected = reference_inverse(m);
        double largest = 1.0;
        for (const auto& row : expected) {
            for (double v : row) largest = std::max(largest, std::fabs(v));
        }
        Matrix4 inverse = m;
        inverse.invert();
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, std::fabs(inverse.m[r][c] - expected[r][c]) / largest);
            }
        }
        expect_near(Matrix4::multiply(m, inverse), Matrix4::identity(), 1e-4f);
    }
    EXPECT_LT(worst, 4e-6) << "largest error relative to the inverse's largest element";
}

TEST(MathTypes, MatrixProductAppliesTheLeftFactorFirst) {
    const Matrix4 a = Matrix4::from_rotation_translation(GQuat::from_axis_angle({0, 0, 1}, pi / 2), {1, 2, 3});
    Matrix4 b = Matrix4::from_euler_angles(0.3f, -0.2f, 0.1f);
    b.m[3][0] = -5.0f;
    b.m[0][3] = 0.5f;  // all sixteen elements take part
    const Matrix4 ab = Matrix4::multiply(a, b);
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(1, -2, 0.5f)}) {
        expect_near(Vector3::transform(p, ab), Vector3::transform(Vector3::transform(p, a), b), 1e-5f);
    }
    EXPECT_FLOAT_EQ(ab.m[0][3], a.m[0][0] * 0.5f);
    expect_near(Matrix4::multiply(Matrix4::identity(), b), b, 0.0f);
}

TEST(MathTypes, QuaternionsDifferBeyondTheToleranceInAnyComponent) {
    struct Case {
        GQuat a, b;
        bool differs;
    };
    const GQuat q(0.5f, 0.5f, 0.5f, 0.5f);
    const Case cases[] = {
        {q, q, false},
        {q, GQuat(0.5f, 0.5f, 0.5f + 2e-5f, 0.5f), true},
        {q, GQuat(0.5f, 0.5f, 0.5f - 5e-6f, 0.5f), false},
        {q, q * -1.0f, false},                                    // the same rotation
        {q, GQuat(-0.5f, -0.5f, -0.5f, -0.5f + 2e-5f), true},     // opposite w: a + b
        {GQuat(0, 0, 1, 0), GQuat(0, 0, -1, 0), false},           // w zero: compared as a + b
        {GQuat(0, 0, 1, 0), GQuat(0, 0, 1, 0), true},             // ... even when equal
        {GQuat(-1e9f, -1e9f, -1e9f, -1e9f), GQuat(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GQuat::differs(c.a, c.b, 1e-5f), c.differs)
            << c.b.x << ", " << c.b.y << ", " << c.b.z << ", " << c.b.w;
    }
}

TEST(MathTypes, InverseOfASingularMatrixIsNotFinite) {
    Matrix4 m;
    m.m[2][0] = m.m[2][1] = m.m[2][2] = 0.0f;
    m.invert();
    bool finite = true;
    for (const auto& row : m.m) {
        for (float v : row) finite = finite && std::isfinite(v);
    }
    EXPECT_FALSE(finite);
}

TEST(MathTypes, VectorEdgeCases) {
    EXPECT_EQ(Vector3(0, 0, 0).normalized(), Vector3(0, 0, 0));
    EXPECT_EQ(Vector3(0.00005f, 0, 0).normalized(), Vector3(0, 0, 0));
    EXPECT_EQ(Vector3(0.0002f, 0, 0).normalized(), Vector3(1, 0, 0));
    EXPECT_EQ(&Vector3::zero(), &Vector3::zero());
    EXPECT_EQ(Vector3::zero(), Vector3(0, 0, 0));

    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(Vector3::is_finite({1, 2, inf}));
    EXPECT_FALSE(Vector3::is_finite({std::numeric_limits<float>::quiet_NaN(), 0, 0}));
    EXPECT_TRUE(Vector3::is_finite({1, -2, 3e38f}));
}

TEST(MathTypes, OrthonormalBasis) {
    struct Case {
        Vector3 n, u, v;
    };
    for (const Case& c : {Case{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, Case{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}) {
        Vector3 u, v;
        Vector3::orthonormal_basis(c.n, u, v);
        expect_near(u, c.u, 1e-7f);
        expect_near(v, c.v, 1e-7f);
    }
    // A general direction takes the third rule.
    const Vector3 n = Vector3(0.3f, -0.5f, 0.8f).normalized();
    Vector3 u, v;
    Vector3::orthonormal_basis(n, u, v);
    EXPECT_NEAR(Vector3::dot(n, u), 0.0f, 1e-6f);
    EXPECT_NEAR(Vector3::dot(n, v), 0.0f, 1e-6f);
    EXPECT_NEAR(Vector3::dot(u, v), 0.0f, 1e-6f);
    EXPECT_NEAR(u.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(v.length(), 1.0f, 1e-6f);
}

TEST(MathTypes, OrthonormalizeKeepsRowThreeAndColumnThree) {
    Matrix4 m = Matrix4::from_euler_angles(0.4f, 0.2f, -1.0f);
    m.m[0][0] *= 3.0f;
    m.m[1][0] += 0.1f;
    m.m[3][0] = 8.0f;
    m.m[1][3] = 0.5f;
    m.orthonormalize();
    const Vector3 x(m.m[0][0], m.m[0][1], m.m[0][2]), y(m.m[1][0], m.m[1][1], m.m[1][2]),
        z(m.m[2][0], m.m[2][1], m.m[2][2]);
    EXPECT_NEAR(x.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(y.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(Vector3::dot(x, y), 0.0f, 1e-6f);
    expect_near(z, Vector3::cross(x, y), 1e-7f);
    EXPECT_EQ(m.m[3][0], 8.0f);
    EXPECT_EQ(m.m[1][3], 0.5f);
}

TEST(MathTypes, QuaternionEdgeCases) {
    expect_near(GQuat(0, 0, 0, 0).to_matrix(), Matrix4::identity(), 0.0f);
    expect_near(GQuat(0, 0, 0, 2).to_matrix(), Matrix4::identity(), 0.0f);

    const struct {
        GQuat q;
        void (GQuat::*operation)();
        GQuat expected;
        float tolerance;
    } cases[] = {
        // A zero squared length counts as 1.
        {{0, 0, 0, 0}, &GQuat::invert, {0, 0, 0, 0}, 0.0f},
        {{1, 2, 3, 4}, &GQuat::invert, {-1.0f / 30, -2.0f / 30, -3.0f / 30, 4.0f / 30}, 1e-7f},
        {{0, 0, 0, 0}, &GQuat::normalize, {0, 0, 0, 1}, 0.0f},
        {{0, 0, 0, 4}, &GQuat::normalize, {0, 0, 0, 1}, 1.0f / 32768},
        {{0, 3, 0, 4}, &GQuat::normalize, {0, 0.6f, 0, 0.8f}, 1.0f / 32768},
    };
    for (const auto& c : cases) {
        GQuat q = c.q;
        (q.*c.operation)();
        expect_near(q, c.expected, c.tolerance);
    }

    // The first branch answers with the negative root.
    GQuat from_identity;
    from_identity.set_from_rotation_matrix(Matrix4::identity());
    expect_near(from_identity, {0, 0, 0, -1}, 1.0f / 32768);

    EXPECT_FLOAT_EQ(GQuat::normalized_dot(GQuat(0, 0, 0, 2), GQuat(0, 0, 0, 3)), 1.0f);
    EXPECT_EQ(GQuat::normalized_dot(GQuat(0, 0, 0, 0), GQuat(0, 0, 0, 3)), 0.0f);
}

TEST(MathTypes, SlerpTakesTheShorterArcAndBlendsCloseRotationsLinearly) {
    const GQuat a = GQuat::from_axis_angle(Vector3(1, 1, 0).normalized(), 0.8f);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        expect_near(GQuat::slerp(a, a * -1.0f, t), a, 1e-4f);
    }

    // Between the identity and a turn about z whose dot product with it is c.
    // The linear blend is normalised; the trigonometric one keeps unit length
    // by itself but follows the arc exactly.
    const GQuat identity;
    for (float c : {0.96f, 0.94f}) {
        const float half = std::acos(c);
        const GQuat b(0, 0, std::sin(half), c);
        const GQuat r = GQuat::slerp(identity, b, 0.25f);
        const float expected_angle = 2.0f * 0.25f * half;
        const float angle = r.angle();
        if (c > 0.95f) {
            EXPECT_GT(std::fabs(angle - expected_angle), 1e-5f) << "linear blend expected";
            GQuat expected = identity + (b - identity) * 0.25f;
            expected.normalize();
            EXPECT_FLOAT_EQ(r.z, expected.z);
        } else {
            EXPECT_NEAR(angle, expected_angle, 1e-6f);
        }
    }
}

TEST(MathTypes, SlerpSpinAddsWholeTurns) {
    const GQuat a;
    const GQuat b = GQuat::from_axis_angle({0, 0, 1}, pi / 2);
    // Halfway with one extra turn: (90 + 360) / 2 degrees about z.
    const GQuat half = GQuat::slerp_spin(a, b, 0.5f, 1);
    expect_same_rotation(half, GQuat::from_axis_angle({0, 0, 1}, 1.25f * pi), 1e-5f);
    for (std::int32_t spins : {-2, -1, 0, 1, 3}) {
        expect_same_rotation(GQuat::slerp_spin(a, b, 1.0f, spins), b, 1e-5f);
        expect_same_rotation(GQuat::slerp_spin(a, b, 0.0f, spins), a, 1e-5f);
    }
    // Nearly equal rotations blend linearly.
    const GQuat r = GQuat::slerp_spin(b, b, 0.3f, 5);
    EXPECT_FLOAT_EQ(r.z, b.z);
}

TEST(MathTypes, PolarConversions) {
    struct Case {
        Vector3 a, b;
        Polar expected;
    };
    for (const Case& c : {Case{{1, 2, 3}, {1, 2, 3}, {0, 0, 0}}, Case{{0, 0, 5}, {0, 0, 0}, {5, pi / 2, 0}},
                          Case{{0, -2, 0}, {0, 0, 0}, {2, 0, -pi / 2}},
                          Case{{1, 1, 0}, {0, 0, 1}, {1.7320508f, -0.6154797f, pi / 4}}}) {
        const Polar p = Polar::from_vector(c.a, c.b);
        EXPECT_FLOAT_EQ(p.radius, c.expected.radius);
        EXPECT_NEAR(p.pitch, c.expected.pitch, 1e-6f);
        EXPECT_NEAR(p.spin, c.expected.spin, 1e-6f);
        expect_near(Polar::to_vector(p, c.b), c.a, 1e-5f);
    }
}

TEST(MathTypes, PolarSubtractWrapsTheSpin) {
    const Polar d = Polar::subtract({5, 1, 3.0f}, {2, 0.25f, -3.0f});
    EXPECT_EQ(d.radius, 3.0f);
    EXPECT_EQ(d.pitch, 0.75f);
    EXPECT_FLOAT_EQ(d.spin, 6.0f - 6.2831855f);
    EXPECT_FLOAT_EQ(Polar::subtract({0, 0, -3.0f}, {0, 0, 3.0f}).spin, 6.2831855f - 6.0f);
    EXPECT_NEAR(Polar::subtract({0, 0, 20.0f}, {0, 0, 1.0f}).spin, 20.0f - 3 * 6.2831855f - 1.0f, 1e-5f);
    EXPECT_TRUE(std::isnan(Polar::subtract({0, 0, std::nanf("")}, {0, 0, 1.0f}).spin));

    // Spins so large that a turn vanishes in rounding still end, in [-pi, pi].
    const float stuck = 268435456.0f;  // 2^28: adding a turn changes nothing
    for (const auto& [a, b] : std::array<std::array<float, 2>, 5>{
             {{1e30f, 0.0f}, {0.0f, 1e30f}, {stuck, stuck + 32.0f}, {3e38f, -3e38f}, {-1e9f, 5.0f}}}) {
        const float spin = Polar::subtract({0, 0, a}, {0, 0, b}).spin;
        EXPECT_LE(std::fabs(spin), pi + 1e-6f) << a << " - " << b;
    }
}

TEST(MathTypes, FastSqrtKeepsFifteenBits) {
    build_sqrt_tables();
    float worst = 0.0f;
    std::mt19937 random(5);
    std::uniform_int_distribution<std::uint32_t> mantissa(0, 0x7FFFFF);
    // Every exponent of the normal range, both parities, many mantissas.
    for (std::uint32_t exponent = 1; exponent < 255; ++exponent) {
        for (int i = 0; i < 200; ++i) {
            const float v = std::bit_cast<float>((exponent << 23) | mantissa(random));
            const float exact = std::sqrt(v);
            worst = std::max(worst, std::fabs(fast_sqrt(v) - exact) / exact);
        }
    }
    EXPECT_LT(worst, 1.0f / 32768.0f);
    EXPECT_EQ(fast_sqrt(4.0f), 2.0f);
    EXPECT_EQ(fast_sqrt(0.25f), 0.5f);
    EXPECT_EQ(fast_sqrt(2.0f), std::sqrt(2.0f));
    EXPECT_EQ(fast_sqrt_or_zero(0.0f), 0.0f);
    EXPECT_GT(fast_sqrt(0.0f), 0.0f);
    EXPECT_LT(fast_sqrt(0.0f), 1e-18f);
}

TEST(MathTypes, FloatRemainderIsFmodToTheBit) {
    std::mt19937 random(9);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_real_distribution<float> time(-5000.0f, 5000.0f);
    std::uniform_real_distribution<float> length(0.00001f, 10.0f);
    const auto same = [](float x, float y) {
        const float expected = std::fmod(x, y);
        const float actual = float_remainder(x, y);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
            << x << " % " << y << ": " << actual << " instead of " << expected;
    };
    // Animation times over loop lengths, then any finite floats at all.
    for (int i = 0; i < 200000; ++i) same(time(random), length(random));
    for (int i = 0; i < 200000; ++i) {
        const float x = std::bit_cast<float>(bits(random) & 0xBFFFFFFF);  // finite
        const float y = std::bit_cast<float>(bits(random) & 0xBFFFFFFF);
        if (y != 0.0f) same(x, y);
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& [x, y] : {std::pair{-0.0f, 1.0f},
                               {0.0f, -3.0f},
                               {6.0f, 3.0f},
                               {-6.0f, 3.0f},
                               {7.0f, -2.0f},
                               {1e30f, 3.0f},
                               {2.0f, inf},
                               {-2.0f, inf},
                               {1.0f, 3e-39f}}) {
        same(x, y);
    }
    EXPECT_TRUE(std::isnan(float_remainder(inf, 1.0f)));
    EXPECT_TRUE(std::isnan(float_remainder(std::numeric_limits<float>::quiet_NaN(), 1.0f)));
}

}  // namespace
}  // namespace kvr
