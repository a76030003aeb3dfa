#include "script/vector_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "script/int64_class.h"
#include "script/value_test_support.h"

namespace kvr::script {
namespace {

using test::boolean;
using test::error_text;
using test::num;
using test::str;
using test::vec;

ScriptValue polar(float radius, float pitch, float spin) {
    return ScriptValue::from_polar({radius, pitch, spin});
}
ScriptValue rotation(const GQuat& q) { return ScriptValue::from_rotation(q); }
ScriptValue int64(std::int64_t n) { return ScriptValue::from_int64(n); }
float number_member(const ScriptValue& v, const char* name) {
    return v.get_member(idstring(name), true).to_number();
}

constexpr float pi = std::numbers::pi_v<float>;
const GQuat quarter_turn_about_z = GQuat::from_axis_angle({0, 0, 1}, pi / 2);

void expect_vector(const ScriptValue& value, float x, float y, float z, const char* what) {
    ASSERT_TRUE(value.is(ClassVector3::instance())) << what << ": " << value.type_name();
    const Vector3 v = value.to_vector3();
    EXPECT_NEAR(v.x, x, 1e-6f) << what;
    EXPECT_NEAR(v.y, y, 1e-6f) << what;
    EXPECT_NEAR(v.z, z, 1e-6f) << what;
}

TEST(ClassVector3, OperatorsAndMembers) {
    const struct {
        const char* what;
        ScriptValue result;
        Vector3 expected;
    } cases[] = {
        {"(1,2,3) + (1,1,1)", vec(1, 2, 3).add(vec(1, 1, 1)), {2, 3, 4}},
        {"(1,2,3) - (1,1,1)", vec(1, 2, 3).subtract(vec(1, 1, 1)), {0, 1, 2}},
        {"(1,2,3) * 2", vec(1, 2, 3).multiply(num(2)), {2, 4, 6}},
        {"(1,2,3) * (1,1,1)", vec(1, 2, 3).multiply(vec(1, 1, 1)), {-1, -2, -3}},
        {"(1,2,3) * polar", vec(1, 2, 3).multiply(polar(1, 0, 0)), {-1, -2, -3}},
        {"(1,2,3) * true", vec(1, 2, 3).multiply(boolean(true)), {1, 2, 3}},
        {"(2,4,6) / 2", vec(2, 4, 6).divide(num(2)), {1, 2, 3}},
        {"(1,0,0) * quarter turn", vec(1, 0, 0).multiply(rotation(quarter_turn_about_z)), {0, 1, 0}},
        {"(0,0,0).normalized", vec(0, 0, 0).get_member(idstring("normalized"), true), {0, 0, 1}},
        {"(0.0005,0,0).normalized", vec(0.0005f, 0, 0).get_member(idstring("normalized"), true), {0, 0, 1}},
        {"(3,0,4).normalized", vec(3, 0, 4).get_member(idstring("normalized"), true), {0.6f, 0, 0.8f}},
        {"(nan,0,0).normalized",
         vec(std::nanf(""), 0, 0).get_member(idstring("normalized"), true),
         {0, 0, 1}},
    };
    for (const auto& c : cases) expect_vector(c.result, c.expected.x, c.expected.y, c.expected.z, c.what);

    const Vector3 infinite = vec(1, 2, 3).divide(num(0)).to_vector3();
    EXPECT_TRUE(std::isinf(infinite.x) && std::isinf(infinite.y) && std::isinf(infinite.z));
    const ScriptValue v = vec(3, 0, 4);
    EXPECT_EQ(number_member(v, "x"), 3.0f);
    EXPECT_EQ(number_member(v, "z"), 4.0f);
    EXPECT_EQ(number_member(v, "len"), 5.0f);
    EXPECT_EQ(v.to_number(), -1.0f);
    EXPECT_TRUE(v.to_bool());
    EXPECT_EQ(v.to_string(), "[x:3.0000 y:0.0000 z:4.0000]");
    EXPECT_EQ(vec(-1.23456f, 1e-5f, -1e-5f).to_string(), "[x:-1.2346 y:0.0000 z:-0.0000]");
    EXPECT_EQ(v.type_name(), "<vector3>");
    EXPECT_EQ(v.get_member(idstring("type_string"), true).to_string(), "<vector3>");
    EXPECT_FALSE(v.has_member(idstring("x")));
    EXPECT_EQ(num(5).add(vec(1, 2, 3)).to_number(), 4.0f);
}

TEST(ClassPolar, OperatorsMembersAndText) {
    const float degree = pi / 180;
    const Polar sum = polar(1, 2, 3).add(polar(1, 1, 1)).to_polar();
    EXPECT_EQ(sum.radius, 2.0f);
    EXPECT_EQ(sum.pitch, 3.0f);
    EXPECT_EQ(sum.spin, 4.0f);
    const Polar difference = polar(1, 0, 170 * degree).subtract(polar(1, 0, -170 * degree)).to_polar();
    EXPECT_NEAR(difference.spin, -20 * degree, 1e-5f);
    const Polar scaled = polar(1, 2, 3).multiply(num(2)).to_polar();
    EXPECT_EQ(scaled.radius, 2.0f);
    EXPECT_EQ(scaled.spin, 6.0f);
    const Polar halved = polar(2, 4, 6).divide(num(2)).to_polar();
    EXPECT_EQ(halved.pitch, 2.0f);
    EXPECT_EQ(polar(2, 4, 6).multiply(vec(1, 1, 1)).to_polar().radius, -2.0f);

    const ScriptValue p = polar(2, 0, pi);
    EXPECT_EQ(p.to_string(), "[spin:179.999995 pitch:0.000000 r:2.000000]");
    for (const char* name : {"spin", "yaw", "phi"}) EXPECT_NEAR(number_member(p, name), 180.0f, 1e-4f) << name;
    for (const char* name : {"tilt", "pitch", "theta"})
        EXPECT_EQ(number_member(polar(1, pi / 2, 0), name), 90.0f) << name;
    for (const char* name : {"r", "radius", "len"}) EXPECT_EQ(number_member(p, name), 2.0f) << name;
    EXPECT_EQ(p.to_number(), -1.0f);
    EXPECT_EQ(p.type_name(), "<polar>");
}

TEST(ClassQuaternion, MembersTextAndProduct) {
    const ScriptValue identity = rotation(GQuat());
    expect_vector(identity.get_member(idstring("x"), true), 1, 0, 0, "identity.x");
    expect_vector(identity.get_member(idstring("z"), true), 0, 0, 1, "identity.z");
    for (const char* name : {"yaw", "pitch", "roll"}) EXPECT_EQ(number_member(identity, name), 0.0f) << name;
    EXPECT_EQ(identity.to_string(), "[yaw: 0, pitch: -0, roll: 0]");  // printf shows the -0 of asin

    const ScriptValue turn = rotation(quarter_turn_about_z);
    expect_vector(turn.get_member(idstring("x"), true), 0, 1, 0, "turn.x");
    EXPECT_NEAR(number_member(turn, "roll"), 90.0f, 1e-4f);
    EXPECT_EQ(turn.to_string(), "[yaw: 0, pitch: -0, roll: 90]");
    EXPECT_EQ(rotation(GQuat::from_axis_angle({1, 0, 0}, 0.5f)).to_string(),
              "[yaw: 28.6479, pitch: -0, roll: 0]");
    const ScriptValue back = turn.multiply(turn.get_member(idstring("inverse"), true));
    expect_vector(back.get_member(idstring("x"), true), 1, 0, 0, "turn * inverse");
    const ScriptValue half = turn.multiply(turn);
    expect_vector(half.get_member(idstring("x"), true), -1, 0, 0, "turn * turn");
    EXPECT_EQ(turn.type_name(), "<rotation>");
    EXPECT_EQ(turn.to_number(), -1.0f);
    // Two rotations are equal only as the same stored value.
    EXPECT_FALSE(turn.equals(rotation(quarter_turn_about_z)).to_bool());
    EXPECT_TRUE(turn.equals(turn).to_bool());
}

TEST(VectorClasses, WrongOperandKindsFailWithTheirTexts) {
    const struct {
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {[] { vec(1, 2, 3).add(num(5)); }, "Value is not of type <vector3>, it is of type<number>"},
        {[] { vec(1, 2, 3).subtract(polar(1, 1, 1)); },
         "Value is not of type <vector3>, it is of type<polar>"},
        {[] { vec(1, 2, 3).modulo(num(5)); }, "Operator <vector3> % <number> does not exist!"},
        {[] { polar(1, 1, 1).add(vec(1, 1, 1)); }, "Value is not of type <polar>, it is of type<vector3>"},
        {[] { polar(1, 1, 1).subtract(num(1)); }, "Value is not of type <polar>, it is of type<number>"},
        {[] { polar(1, 1, 1).modulo(num(1)); }, "Operator <polar> % <number> does not exist!"},
        {[] { rotation(GQuat()).multiply(vec(1, 0, 0)); }, "Operator <rotation> * <vector3> does not exist!"},
        {[] { rotation(GQuat()).add(rotation(GQuat())); },
         "Operator <rotation> + <rotation> does not exist!"},
        {[] { rotation(GQuat()).divide(num(1)); }, "Operator <rotation> / <number> does not exist!"},
        {[] { num(1).to_vector3(); }, "Value is not of type <vector3>, it is of type<number>"},
        {[] { str("a").to_vector3_ref(); }, "Value is not of type <vector3>, it is of type<string>"},
        {[] { vec(1, 1, 1).to_polar(); }, "Value is not of type <polar>, it is of type<vector3>"},
        {[] { ScriptValue().to_rotation(); }, "Value is not of type <rotation>, it is of type<void>"},
        {[] { num(1).to_rotation_ref(); }, "Value is not of type <rotation>, it is of type<number>"},
        {[] { vec(1, 1, 1).to_int64(); }, "Value is not of type <int64>, it is of type <vector3>"},
        {[] { vec(1, 1, 1).get_member(idstring("w"), true); }, "cant find member: w in type <vector3>"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.action), c.message);
}

TEST(VectorClasses, OrderIsLexicographicWithinAKind) {
    EXPECT_TRUE(vec(1, 5, 0).less(vec(1, 6, -9)));
    EXPECT_FALSE(vec(2, 0, 0).less(vec(1, 9, 9)));
    EXPECT_FALSE(vec(1, 2, 3).less(vec(1, 2, 3)));
    EXPECT_TRUE(vec(1, 2, 3).equals(vec(1, 2, 3)).to_bool());
    EXPECT_FALSE(vec(1, 2, 3).equals(vec(1, 2, 4)).to_bool());
    EXPECT_TRUE(polar(1, 2, 3).less(polar(1, 2, 4)));
    EXPECT_FALSE(polar(2, 0, 0).less(polar(1, 9, 9)));
    EXPECT_TRUE(polar(1, 2, 3).equals(polar(1, 2, 3)).to_bool());
    // Against other kinds only the classes order, the same way each time.
    EXPECT_NE(vec(0, 0, 0).less(num(0)), num(0).less(vec(0, 0, 0)));
    EXPECT_EQ(vec(0, 0, 0).less(num(0)), vec(9, 9, 9).less(num(-9)));
}

TEST(ClassInt64, OperatorsMembersAndText) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* what;
        ScriptValue result;
        std::int64_t expected;
    } cases[] = {
        {"max + 1", int64(max).add(int64(1)), min},   {"min - 1", int64(min).subtract(int64(1)), max},
        {"7 - 2.9", int64(7).subtract(num(2.9f)), 5}, {"7 - -2.9", int64(7).subtract(num(-2.9f)), 9},
        {"6 * 7", int64(6).multiply(int64(7)), 42},   {"max * 2", int64(max).multiply(int64(2)), -2},
        {"-7 / 2", int64(-7).divide(int64(2)), -3},   {"7 / 2.5", int64(7).divide(num(2.5f)), 3},
        {"1 + true", int64(1).add(boolean(true)), 2}, {"1 + vector", int64(1).add(vec(1, 1, 1)), 0},
        {"0 + 1e30", int64(0).add(num(1e30f)), max},  {"0 + -1e30", int64(0).add(num(-1e30f)), min},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.to_int64(), c.expected) << c.what;

    const ScriptValue minus_one = int64(-1);
    EXPECT_EQ(number_member(minus_one, "hi"), -1.0f);
    EXPECT_EQ(number_member(minus_one, "lo"), 4294967296.0f);
    EXPECT_EQ(number_member(int64(0x1234567800000009), "hi"), static_cast<float>(0x12345678));
    EXPECT_EQ(number_member(int64(0x1234567800000009), "lo"), 9.0f);
    EXPECT_EQ(int64(-42).to_string(), "-42");
    EXPECT_EQ(int64(min).to_string(), "-9223372036854775808");
    EXPECT_EQ(int64(1LL << 40).to_number(), 1099511627776.0f);
    EXPECT_TRUE(int64(-1).to_bool());
    EXPECT_FALSE(int64(0).to_bool());
    EXPECT_EQ(int64(0).type_name(), "<int64>");

    const struct {
        std::function<void()> action;
        const char* message;
    } errors[] = {
        {[] { int64(1).divide(int64(0)); }, "Int64 division by zero"},
        {[] { int64(1).divide(num(0.5f)); }, "Int64 division by zero"},
        {[] { int64(min).divide(int64(-1)); }, "Int64 division overflow"},
        {[] { int64(1).add(num(std::nanf(""))); }, "Not a number where an integer is expected"},
        {[] { int64(1).modulo(int64(2)); }, "Operator <int64> % <int64> does not exist!"},
        {[] { num(1).to_int64(); }, "Value is not of type <int64>, it is of type <number>"},
    };
    for (const auto& c : errors) EXPECT_EQ(error_text(c.action), c.message);
}

TEST(ClassInt64, OrdersExactlyAgainstIntegersAndNumbers) {
    EXPECT_TRUE(int64(-1).less(int64(0)));
    EXPECT_TRUE(int64(std::numeric_limits<std::int64_t>::min()).less(int64(0)));
    EXPECT_FALSE(int64(5).less(int64(5)));
    EXPECT_TRUE(int64(2).less(num(2.5f)));
    EXPECT_FALSE(int64(3).less(num(2.5f)));
    EXPECT_TRUE(int64(-3).less(num(-2.5f)));
    EXPECT_FALSE(int64(-2).less(num(-2.5f)));
    EXPECT_FALSE(int64(0).less(num(std::nanf(""))));
    EXPECT_TRUE(int64(std::numeric_limits<std::int64_t>::max()).less(num(1e30f)));
    EXPECT_TRUE(int64(5).equals(int64(5)).to_bool());
}

}  // namespace
}  // namespace kvr::script
