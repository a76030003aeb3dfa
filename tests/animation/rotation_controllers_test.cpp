#include "animation/rotation_controllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "animation/controller_test_support.h"
#include "animation/value_controllers.h"

namespace kvr {
namespace {

using test::expect_rotation;
using test::expect_row;
using test::load_record;
using test::RecordBytes;

constexpr float degree = std::numbers::pi_v<float> / 180.0f;

GQuat about_z_degrees(float degrees) { return GQuat::from_axis_angle({0, 0, 1}, degrees * degree); }

QuatLinearRotationController linear(const std::vector<std::pair<float, GQuat>>& keys) {
    QuatLinearRotationController c;
    for (const auto& [t, q] : keys) c.keys().set_key(t, q);
    return c;
}

TEST(ConstRotationController, GivesItsRotation) {
    const ConstRotationController identity;
    GQuat q(1, 2, 3, 4);
    identity.evaluate(5.0f, &q);
    expect_rotation(q, GQuat(), 0.0f, "the factory's value");
    Matrix4 m;
    m.m[0][0] = 9.0f;
    identity.evaluate_matrix(5.0f, &m);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
    }
    const ConstRotationController turned(about_z_degrees(90));
    turned.evaluate_matrix(0.0f, &m);
    expect_row(m, 0, {0, 1, 0}, 1e-6f, "x turns onto y");
}

TEST(EulerRotationController, TurnsAboutTheFixedAxesInOrder) {
    ConstFloatController one(1.0f);
    ConstFloatController zero(0.0f);
    ConstFloatController quarter(std::numbers::pi_v<float> / 2);
    LinearFloatController keyed;
    keyed.set_key(2.0f, 0.0f);
    keyed.set_key(4.0f, 1.0f);

    EulerRotationController x_only;
    load_record(x_only, RecordBytes().text("").u32(1).u32(2).u32(2), {{1, &quarter}, {2, &zero}});
    Matrix4 m;
    x_only.evaluate_matrix(0.0f, &m);
    expect_row(m, 1, {0, 0, 1}, 1e-6f, "a quarter turn about x takes y onto z");
    GQuat q;
    x_only.evaluate(0.0f, &q);
    expect_row(q.to_matrix(), 1, {0, 0, 1}, 1e-4f, "the rotation of that matrix");

    // x then y, not y then x.
    EulerRotationController xy;
    load_record(xy, RecordBytes().text("").u32(1).u32(1).u32(2), {{1, &one}, {2, &zero}});
    xy.evaluate_matrix(0.0f, &m);
    const Matrix4 x_first =
        Matrix4::multiply(Matrix4::from_euler_angles(1, 0, 0), Matrix4::from_euler_angles(0, 1, 0));
    const Matrix4 y_first =
        Matrix4::multiply(Matrix4::from_euler_angles(0, 1, 0), Matrix4::from_euler_angles(1, 0, 0));
    for (int r = 0; r < 3; ++r) {
        expect_row(m, r, {x_first.m[r][0], x_first.m[r][1], x_first.m[r][2]}, 1e-6f, "x first");
    }
    EXPECT_GT(std::fabs(m.m[1][0] - y_first.m[1][0]), 0.1f) << "the other order is another rotation";

    // An angle controller without value counts as 0.
    LinearFloatController empty;
    EulerRotationController with_empty;
    load_record(with_empty, RecordBytes().text("").u32(1).u32(3).u32(3), {{1, &quarter}, {3, &empty}});
    with_empty.evaluate_matrix(0.0f, &m);
    expect_row(m, 1, {0, 0, 1}, 1e-6f, "empty angles are 0");

    // Two of three set: nothing, though the times come from those two.
    EulerRotationController two;
    load_record(two, RecordBytes().text("").u32(1).u32(0).u32(2), {{1, &one}, {2, &keyed}});
    Matrix4 untouched;
    untouched.m[3][0] = 7.0f;
    two.evaluate_matrix(0.0f, &untouched);
    EXPECT_EQ(untouched.m[3][0], 7.0f);
    EXPECT_EQ(untouched.m[0][0], 1.0f);
    GQuat kept(1, 2, 3, 4);
    two.evaluate(0.0f, &kept);
    EXPECT_EQ(kept.w, 4.0f);
    EXPECT_EQ(two.start_time(), 0.0f);
    EXPECT_EQ(two.end_time(), 4.0f);
    EXPECT_EQ(EulerRotationController().start_time(), 0.0f);
    EXPECT_EQ(EulerRotationController().end_time(), 0.0f);
}

TEST(QuatLinearRotationController, TableOfValues) {
    const auto c = linear({{0.0f, GQuat()}, {1.0f, about_z_degrees(90)}, {3.0f, about_z_degrees(180)}});
    const struct {
        const char* what;
        float t;
        float degrees;
    } cases[] = {
        {"before the first key", -1.0f, 0},
        {"on the first key", 0.0f, 0},
        {"a quarter of the first", 0.25f, 22.5f},
        {"half of the first", 0.5f, 45},
        {"on the second", 1.0f, 90},
        {"half of the second", 2.0f, 135},
        {"on the last key", 3.0f, 180},
        {"after the last", 30.0f, 180},
    };
    for (const auto& k : cases) {
        GQuat q(9, 9, 9, 9);
        c.evaluate(k.t, &q);
        expect_rotation(q, about_z_degrees(k.degrees), 1e-5f, k.what);
        Matrix4 m;
        c.evaluate_matrix(k.t, &m);
        expect_row(m, 0, {std::cos(k.degrees * degree), std::sin(k.degrees * degree), 0}, 1e-5f, k.what);
    }
    GQuat untouched(1, 2, 3, 4);
    QuatLinearRotationController().evaluate(0.0f, &untouched);
    EXPECT_EQ(untouched.x, 1.0f) << "without keys the output stays";
    Matrix4 m;
    m.m[0][0] = 5.0f;
    QuatLinearRotationController().evaluate_matrix(0.0f, &m);
    EXPECT_EQ(m.m[0][0], 5.0f);
}

// q and -q are one rotation: the path between them stays there instead of
// dividing by the sine of a straight angle. Rotations half a turn apart
// (dot 0) have two equally short arcs: the one towards the stored key.
TEST(QuatLinearRotationController, OppositeKeysTakeADefinedPath) {
    const GQuat q = GQuat::from_axis_angle(Vector3(1, 2, 3).normalized(), 0.7f);
    const GQuat minus_q = q * -1.0f;
    const auto same = linear({{0.0f, q}, {1.0f, minus_q}});
    for (const float t : {0.0f, 0.1f, 0.5f, 0.99f, 1.0f}) {
        GQuat out;
        same.evaluate(t, &out);
        EXPECT_NEAR(out.x, q.x, 1e-6f) << t;
        EXPECT_NEAR(out.y, q.y, 1e-6f) << t;
        EXPECT_NEAR(out.z, q.z, 1e-6f) << t;
        EXPECT_NEAR(out.w, q.w, 1e-6f) << t;
    }
    const GQuat half_turn(0, 0, 1, 0);
    const auto ahead = linear({{0.0f, GQuat()}, {1.0f, half_turn}});
    const auto back = linear({{0.0f, GQuat()}, {1.0f, half_turn * -1.0f}});
    GQuat out;
    ahead.evaluate(0.5f, &out);
    expect_rotation(out, about_z_degrees(90), 1e-6f, "towards (0, 0, 1, 0)");
    back.evaluate(0.5f, &out);
    expect_rotation(out, about_z_degrees(-90), 1e-6f, "towards (0, 0, -1, 0)");
    // Nearly opposite keys stay finite.
    const GQuat near(-q.x + 1e-7f, -q.y, -q.z, -q.w);
    const auto close = linear({{0.0f, q}, {1.0f, near}});
    for (const float t : {0.25f, 0.5f}) {
        close.evaluate(t, &out);
        EXPECT_TRUE(test::is_finite(out)) << t;
        expect_rotation(out, q, 1e-5f, "nearly the same rotation");
    }
}

TEST(QuatBezRotationController, DeCasteljauOverTheControlRotations) {
    QuatBezRotationController c;
    GQuat out;
    c.evaluate(0.0f, &out);
    EXPECT_EQ(out.w, 1.0f) << "without keys the output stays";

    // Tangents equal to the values: the linear rotation's path at 0, 0.5, 1.
    c.keys().set_key(0.0f, {GQuat(), GQuat(), GQuat()});
    c.keys().set_key(2.0f, {about_z_degrees(120), about_z_degrees(120), about_z_degrees(120)});
    const auto straight = linear({{0.0f, GQuat()}, {2.0f, about_z_degrees(120)}});
    for (const float t : {0.0f, 1.0f, 2.0f}) {
        GQuat expected;
        straight.evaluate(t, &expected);
        c.evaluate(t, &out);
        expect_rotation(out, expected, 1e-5f, "as linear at " + std::to_string(t));
    }

    // Other tangents bend the path but keep its ends.
    QuatBezRotationController bent;
    const GQuat tilt = GQuat::from_axis_angle({1, 0, 0}, 0.5f);
    bent.keys().set_key(0.0f, {GQuat(), GQuat(), tilt});
    bent.keys().set_key(1.0f, {about_z_degrees(90), tilt, about_z_degrees(90)});
    bent.evaluate(0.0f, &out);
    expect_rotation(out, GQuat(), 1e-6f, "first key");
    bent.evaluate(1.0f, &out);
    expect_rotation(out, about_z_degrees(90), 1e-6f, "second key");
    bent.evaluate(0.5f, &out);
    EXPECT_GT(std::fabs(out.x), 0.05f) << "the tilt bends the middle";
    Matrix4 m;
    bent.evaluate_matrix(1.0f, &m);
    expect_row(m, 0, {0, 1, 0}, 1e-5f, "its matrix");
}

TEST(QuatLinearRotationController, BlendLoopEasesTheEndsTowardsTheirMidpoint) {
    const auto degrees_of = [](const QuatLinearRotationController& c) {
        std::vector<float> d;
        for (const auto& k : c.keys().keys()) d.push_back(2.0f * std::atan2(k.value.z, k.value.w) / degree);
        return d;
    };
    struct Case {
        std::vector<float> keys;
        int count;
        std::vector<float> expected;
    };
    const Case cases[] = {
        // Five keys, N = 2: the ends take the midpoint 20, keys 1 and 3 move
        // half way to it, the middle key stays.
        {{0, 10, 20, 30, 40}, 2, {20, 15, 20, 25, 20}},
        {{0, 10, 20, 30}, 0, {0, 10, 20, 30}},
        {{0, 10, 20, 30}, -1, {0, 10, 20, 30}},
        // N = 10 on four keys: weights 1 and 0.9 towards 15.
        {{0, 10, 20, 30}, 10, {15, 14.5f, 15.5f, 15}},
        {{0, 10, 20, 30}, 1, {15, 10, 20, 15}},
        {{50}, 3, {50}},
        {{}, 3, {}},
    };
    for (const Case& c : cases) {
        QuatLinearRotationController controller;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            controller.keys().set_key(static_cast<float>(i), about_z_degrees(c.keys[i]));
        controller.blend_loop(c.count);
        const std::vector<float> actual = degrees_of(controller);
        ASSERT_EQ(actual.size(), c.expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR(actual[i], c.expected[i], 0.02f)
                << c.keys.size() << " keys, count " << c.count << ", key " << i;
        for (std::size_t i = 0; i < controller.keys().size(); ++i)
            EXPECT_EQ(controller.keys().keys()[i].time, static_cast<float>(i)) << "times stay";
    }
}

TEST(RotationControllers, TextForms) {
    std::ostringstream text;
    ConstRotationController(GQuat(0.5f, 0, -0.5f, 0.25f)).write_text(text);
    text << "|";
    EulerRotationController().write_text(text);
    text << "|";
    linear({{0.0f, GQuat()}, {0.5f, GQuat(0, 1, 0, 0)}}).write_text(text);
    QuatBezRotationController bez;
    bez.keys().set_key(0.0f, {});
    bez.write_text(text);
    EXPECT_EQ(text.str(),
              "ConstRotationController ( {0.5, 0, -0.5}, 0.25)|EulerRotationController|"
              "QuatLinearRotationController\nt: 0 cp: ( {0, 0, 0}, 1)\nt: 0.5 cp: ( {0, 1, 0}, 0)\n"
              "QuatBezRotationController\n");
}

}  // namespace
}  // namespace kvr
