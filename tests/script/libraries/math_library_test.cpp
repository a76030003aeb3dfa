#include "script/libraries/math_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "script/binding_test_support.h"
#include "script/combined_library.h"
#include "script/vector_classes.h"
#include "utility/math/random.h"

namespace kvr::script {
namespace {

using test::error_text;
using test::num;
using test::str;
using test::vec;

// Rotations pass through the table square root (15 significant bits).
void expect_near(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The library registered as the application does, reached by dotted names.
class MathTest : public ::testing::Test {
protected:
    MathTest() { global.add_library("Math", &math); }

    ScriptValue call(const char* name, ArgumentList arguments = {}) {
        return global.get_member(idstring(std::string("Math.") + name)).call(arguments);
    }
    float number(const char* name, ArgumentList arguments) {
        return call(name, std::move(arguments)).to_number();
    }
    Vector3 vector(const char* name, ArgumentList arguments) {
        return call(name, std::move(arguments)).to_vector3();
    }
    GQuat rotation(const char* name, ArgumentList arguments) {
        return call(name, std::move(arguments)).to_rotation();
    }
    // Where a rotation takes a vector.
    Vector3 turn(const Vector3& v, const ScriptValue& r) {
        return vector("rotate_with", {ScriptValue::from_vector3(v), r});
    }

    MathLibrary math;
    CombinedLibrary global;
};

TEST_F(MathTest, ScalarFunctions) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::vector<float> arguments;
        float expected;
    } cases[] = {
        {"sin", {90}, 1},         {"cos", {180}, -1},
        {"tan", {45}, 1},         {"atan2", {1, 0}, 90},
        {"atan2", {0, -1}, 180},  {"atan2", {-1, 0}, -90},
        {"atan", {1}, 45},        {"acos", {2}, 0},
        {"asin", {-5}, -90},      {"acos", {0}, 90},
        {"round", {2.5f}, 3},     {"round", {-2.5f}, -2},
        {"sign", {0}, 0},         {"sign", {-0.0f}, 0},
        {"sign", {-3}, -1},       {"sign", {2}, 1},
        {"floor", {-0.5f}, -1},   {"ceil", {-0.5f}, 0},
        {"clamp", {5, 10, 0}, 0}, {"clamp", {-3, 0, 10}, 0},
        {"clamp", {4, 0, 10}, 4}, {"clamp", {12, 0, 10}, 10},
        {"ln", {0}, -inf},        {"ln", {1}, 0},
        {"sqrt", {0}, 0},         {"sqrt", {2.25f}, 1.5f},
        {"pow", {2, 10}, 1024},   {"exp", {0}, 1},
        {"exp", {1}, 2.7182817f}, {"abs", {-2}, 2},
        {"abs", {3}, 3},          {"pow", {-8, 0.5f}, NAN},
    };
    for (const auto& c : cases) {
        ArgumentList arguments;
        for (float a : c.arguments) arguments.push_back(num(a));
        const float result = number(c.name, arguments);
        SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.arguments[0]) + ", ...)");
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(result));
        } else if (std::isinf(c.expected)) {
            EXPECT_EQ(result, c.expected);
        } else {
            EXPECT_NEAR(result, c.expected, 1e-5f);
        }
    }
    EXPECT_TRUE(std::signbit(number("ceil", {num(-0.5f)})));
    EXPECT_EQ(call("Int64", {num(-2.7f)}).to_int64(), -2);
    EXPECT_EQ(call("Int64", {num(1e30f)}).to_int64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(call("Int64", {num(NAN)}).to_int64(), std::numeric_limits<std::int64_t>::min());
}

TEST_F(MathTest, ErrorsAndSignatures) {
    EXPECT_EQ(error_text([&] { call("ln", {num(-1)}); }), "Can not take ln on negative values");
    EXPECT_EQ(error_text([&] { call("sqrt", {num(-0.5f)}); }), "Can not take sqrt on negative values");
    EXPECT_EQ(error_text([&] {
                  call("clamp", {num(1), num(2)});
              }),
              "To few arguments to: <Math>.<member(number, number, number):number> (Math.clamp takes 3 "
              "arguments, 2 "
              "given)");
    EXPECT_EQ(global.get_member(idstring("Math.sin")).type_name(), "<Math>.<member(number):number>");
    EXPECT_EQ(global.get_member(idstring("Math")).type_name(), "<Math>");
    EXPECT_THROW(call("normalize", {num(1)}), TSError);
    // rotation_xyz's default third argument is the number 0, not a vector.
    EXPECT_NE(error_text([&] {
                  call("rotation_xyz", {vec(1, 0, 0), vec(0, 1, 0)});
              }).find("Value is not of type"),
              std::string::npos);
    EXPECT_NE(error_text([&] { call("rotation_xyz", {vec(1, 0, 0)}); }).find("To few arguments"),
              std::string::npos);
}

TEST_F(MathTest, LerpAndStep) {
    EXPECT_FLOAT_EQ(number("lerp", {num(0), num(10), num(0.25f)}), 2.5f);
    expect_near(vector("lerp", {vec(0, 0, 0), vec(2, 4, 6), num(0.5f)}), {1, 2, 3});
    // A text mixes by its number as texts add and repeat: refused, naming
    // the argument.
    EXPECT_EQ(error_text([&] {
                  call("lerp", {num(1), str("zq_nothing"), num(1)});
              }),
              "lerp: b is the text \"zq_nothing\", not a number or a vector");
    EXPECT_EQ(error_text([&] {
                  call("lerp", {str("2"), num(4), num(0.5f)});
              }),
              "lerp: a is the text \"2\", not a number or a vector");

    const struct {
        float a, b, max, expected;
    } numbers[] = {{0, 10, 3, 3}, {10, 0, 3, 7}, {0, 2, 3, 2}, {5, 5, 1, 5}, {0, 10, -3, -3}};
    for (const auto& c : numbers) {
        EXPECT_FLOAT_EQ(number("step", {num(c.a), num(c.b), num(c.max)}), c.expected) << c.a << " " << c.b;
    }
    EXPECT_TRUE(call("step", {num(0), vec(1, 0, 0), num(1)}).is_void());
    EXPECT_TRUE(call("step", {str("a"), str("b"), num(1)}).is_void());
    const ScriptValue near_target = vec(1, 1, 0);
    const ScriptValue reached = call("step", {vec(0, 0, 0), near_target, num(2)});
    EXPECT_EQ(reached.payload(), near_target.payload()) << "the second vector itself";
    expect_near(vector("step", {vec(0, 0, 0), vec(10, 0, 0), num(3)}), {3, 0, 0});
}

TEST_F(MathTest, VectorsAndPolarValues) {
    expect_near(vector("normalize", {vec(0, 0, 0)}), {0, 0, 1});
    expect_near(vector("normalize", {vec(0.0005f, 0, 0)}), {0, 0, 1});
    expect_near(vector("normalize", {vec(3, 0, 4)}), {0.6f, 0, 0.8f});
    expect_near(vector("cross", {vec(1, 0, 0), vec(0, 1, 0)}), {0, 0, 1});
    EXPECT_FLOAT_EQ(number("dot", {vec(1, 2, 3), vec(4, 5, 6)}), 32);
    expect_near(vector("Vector3", {num(1), num(2), num(3)}), {1, 2, 3});
    EXPECT_FLOAT_EQ(number("vector_angle", {vec(1, 0, 0), vec(0, 0, 0)}), 90);
    EXPECT_FLOAT_EQ(number("vector_angle", {vec(1, 0, 0), vec(-2, 0, 0)}), 180);

    const Polar zero = call("vector_to_polar", {vec(0, 0, 0)}).to_polar();
    EXPECT_EQ(zero.radius, 0);
    EXPECT_EQ(zero.pitch, 0);
    const Polar up = call("vector_to_polar", {vec(0, 0, 2)}).to_polar();
    EXPECT_FLOAT_EQ(up.radius, 2);
    EXPECT_FLOAT_EQ(up.pitch, 1.5707964f);
    const ScriptValue polar = call("polar", {num(1), num(0), num(90)});
    EXPECT_FLOAT_EQ(polar.to_polar().spin, 1.5707964f);
    expect_near(vector("polar_to_vector", {polar}), {0, 1, 0});
}

TEST_F(MathTest, SegmentsAndLines) {
    const struct {
        const char* what;
        Vector3 p, a, b;
        float expected;
    } segments[] = {
        {"beyond b", {5, 0, 0}, {0, 0, 0}, {2, 0, 0}, 3},
        {"before a", {-1, 0, 0}, {0, 0, 0}, {2, 0, 0}, 1},
        {"beside", {1, 3, 0}, {0, 0, 0}, {2, 0, 0}, 3},
        {"equal end points", {3, 4, 0}, {0, 0, 0}, {0, 0, 0}, 5},
    };
    for (const auto& c : segments) {
        EXPECT_FLOAT_EQ(
            number("distance_to_segment", {ScriptValue::from_vector3(c.p), ScriptValue::from_vector3(c.a),
                                           ScriptValue::from_vector3(c.b)}),
            c.expected)
            << c.what;
    }
    expect_near(vector("line_intersection", {vec(0, 0, 0), vec(2, 0, 0), vec(1, -1, 0), vec(1, 1, 0)}),
                {1, 0, 0});
    expect_near(vector("line_intersection", {vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0), vec(1, 1, 0)}),
                {0, 0, 0});
    expect_near(vector("line_intersection", {vec(0, 0, 0), vec(1, 0, 0), vec(1, 1, 0), vec(0, 1, 0)}),
                {0, 0, 0});
    // Skew lines: x axis and a line along y at z = 2 through x = 1.
    expect_near(vector("line_intersection", {vec(0, 0, 0), vec(1, 0, 0), vec(1, 0, 2), vec(1, 1, 2)}),
                {1, 0, 1});
}

TEST_F(MathTest, Text) {
    const struct {
        float x;
        float digits;
        const char* expected;
    } formats[] = {{3.14159f, 2, "3.14"},           {2, 0, "2."},
                   {-0.004f, 2, "-0.00"},           {1, -3, "1."},
                   {1, 400, "1.00000000000000000"}, {-1e38f, 1, "-99999996802856924650656260769173209088.0"}};
    for (const auto& f : formats) {
        EXPECT_EQ(call("format_float", {num(f.x), num(f.digits)}).to_string(), f.expected);
    }
    EXPECT_TRUE(call("string_is_good_vector", {str("1 2.5  -3")}).to_bool());
    EXPECT_FALSE(call("string_is_good_vector", {str("1 2")}).to_bool());
    expect_near(vector("string_to_vector", {num(5)}), {5, 0, 0});  // a number arrives as its text
    // Each part is wholly a finite number, or the text is refused whole and
    // said (a NaN or an infinity written out is no number); a blank text is
    // 0 without a word.
    const struct {
        const char* text;
        bool good;
        Vector3 read;
        bool said;
    } texts[] = {{"1 2", false, {1, 2, 0}, false},
                 {" \t", false, {0, 0, 0}, false},
                 {"1 2 3 4", true, {1, 2, 3}, false},
                 {"1,2,3", false, {0, 0, 0}, true},
                 {"none", false, {0, 0, 0}, true},
                 {"1.5e2 2O 3", false, {0, 0, 0}, true},
                 {"nan 1 2", false, {0, 0, 0}, true},
                 {"1 inf 2", false, {0, 0, 0}, true},
                 {"1 2 -Infinity", false, {0, 0, 0}, true},
                 {"1 2 1e39", false, {0, 0, 0}, true},
                 {"1e3 0x10 -2.5e-1", true, {1000, 16, -0.25f}, false}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(call("string_is_good_vector", {str(t.text)}).to_bool(), t.good);
        testing::internal::CaptureStderr();
        expect_near(vector("string_to_vector", {str(t.text)}), t.read);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  t.said ? std::string("[Math] string_to_vector: \"") + t.text +
                               "\" is not up to three finite numbers apart by spaces; the vector is 0 0 0\n"
                         : std::string());
    }
}

TEST_F(MathTest, RandSeedsOnceAndNeverReachesItsBound) {
    EXPECT_FALSE(math.random_seeded());
    for (int i = 0; i < 200; ++i) {
        const float r = number("rand", {num(10)});
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 10);
    }
    EXPECT_TRUE(math.random_seeded());
    random_seed(1);  // later calls draw on without seeding again
    EXPECT_EQ(number("rand", {num(32768)}), 41);
    EXPECT_EQ(number("rand", {num(32768)}), 18467);
}

TEST_F(MathTest, RotationBuilders) {
    expect_near(turn({1, 0, 0}, call("yaw_pitch_roll", {num(0), num(0), num(90)})), {0, 1, 0});
    expect_near(turn({1, 0, 0}, call("vector_rotation", {vec(0, 0, 1), num(90)})), {0, 1, 0});
    expect_near(turn({0, 1, 0}, call("yaw_pitch_roll", {num(90), num(0), num(0)})), {0, 0, 1});
    expect_near(turn({1, 0, 0}, call("RotationYPR", {num(0), num(0), num(90)})), {0, 1, 0});
    expect_near(turn({1, 0, 0}, call("RotationAA", {vec(0, 0, 1), num(90)})), {0, 1, 0});

    for (const ScriptValue& identity : {call("look_at", {vec(0, 0, 0), vec(0, 1, 0), vec(0, 0, 1)}),
                                        call("RotationLA", {vec(0, 0, 0), vec(0, 1, 0), vec(0, 0, 1)}),
                                        call("rotation_xyz", {vec(1, 0, 0), vec(0, 1, 0), vec(0, 0, 1)}),
                                        call("yaw_pitch_roll", {num(0), num(0), num(0)})}) {
        const GQuat q = identity.to_rotation();
        EXPECT_NEAR(q.x, 0, 1e-6);
        EXPECT_NEAR(q.y, 0, 1e-6);
        EXPECT_NEAR(q.z, 0, 1e-6);
        EXPECT_NEAR(q.w, -1, 1e-4);
    }
    const GQuat none = rotation("vector_rotation", {vec(0, 0, 1), num(0)});
    EXPECT_EQ(none.w, 1);
    const GQuat zero_axis = rotation("vector_rotation", {vec(0, 0, 0), num(90)});
    EXPECT_EQ(zero_axis.x, 0);
    EXPECT_NEAR(zero_axis.w, std::cos(3.1415927f / 4), 1e-6);

    const ScriptValue toward_x = call("look_at", {vec(0, 0, 0), vec(1, 0, 0), vec(0, 0, 1)});
    expect_near(turn({0, 1, 0}, toward_x), {1, 0, 0}, 1e-4f);
    expect_near(turn({1, 0, 0}, toward_x), {0, -1, 0}, 1e-4f);
    // Halfway between the identity and a quarter turn about z.
    const ScriptValue half = call("slerp", {call("vector_rotation", {vec(0, 0, 1), num(0)}),
                                            call("vector_rotation", {vec(0, 0, 1), num(90)}), num(0.5f)});
    expect_near(turn({1, 0, 0}, half), {0.70710677f, 0.70710677f, 0}, 1e-3f);
}

TEST_F(MathTest, RandomDirectionsAndRotations) {
    random_seed(99);
    const Vector3 side = vector("random_orthogonal", {vec(0, 0, 1)});
    EXPECT_NEAR(side.z, 0, 1e-6);
    EXPECT_NEAR(side.length(), 1, 1e-5);

    random_seed(5);
    expect_near(vector("spread", {vec(0, 0, 3), num(0)}), {0, 0, 1});
    const std::int32_t third = random_draw();
    random_seed(5);
    random_draw();
    random_draw();
    EXPECT_EQ(random_draw(), third) << "two draws";
    random_seed(5);
    const Vector3 wide = vector("spread", {vec(1, 0, 0), num(120)});
    random_seed(5);
    expect_near(vector("spread", {vec(1, 0, 0), num(89)}), wide);

    // With only a direction the angle is 0: one draw, the x axis on dir.
    const Vector3 dir = Vector3(1, 2, 2) / 3;
    for (const char* name : {"random_rotation_x", "random_rotation_y", "random_rotation_z"}) {
        SCOPED_TRACE(name);
        random_seed(7);
        const ScriptValue r = call(name, {ScriptValue::from_vector3(dir)});
        const std::int32_t after = random_draw();
        random_seed(7);
        random_draw();
        EXPECT_EQ(random_draw(), after) << "one draw";
        const Vector3 axis = name[16] == 'x'   ? Vector3(1, 0, 0)
                             : name[16] == 'y' ? Vector3(0, 1, 0)
                                               : Vector3(0, 0, 1);
        expect_near(turn(axis, r), dir, 1e-3f);
    }
    random_seed(7);
    const ScriptValue tilted = call("random_rotation_x", {ScriptValue::from_vector3(dir), num(10)});
    const std::int32_t after = random_draw();
    random_seed(7);
    for (int i = 0; i < 3; ++i) random_draw();
    EXPECT_EQ(random_draw(), after) << "three draws";
    EXPECT_LE(number("vector_angle",
                     {ScriptValue::from_vector3(turn({1, 0, 0}, tilted)), ScriptValue::from_vector3(dir)}),
              10.01f);
}

TEST_F(MathTest, ReferenceFrames) {
    const ScriptValue forward = vec(0, 2, 0);
    const ScriptValue up = vec(0, 0, 1);
    expect_near(
        vector("polar_to_vector_with_reference", {call("polar", {num(1), num(0), num(0)}), forward, up}),
        {0, 1, 0});
    expect_near(
        vector("polar_to_vector_with_reference", {call("polar", {num(1), num(0), num(0)}), vec(0, 0, 0), up}),
        {0, 0, 0});
    // A quarter turn to the side of forward (0, 1, 0) with z up is -x.
    expect_near(
        vector("polar_to_vector_with_reference", {call("polar", {num(2), num(0), num(90)}), forward, up}),
        {-2, 0, 0});

    const Polar own = call("vector_to_polar_with_reference", {forward, forward, up}).to_polar();
    EXPECT_FLOAT_EQ(own.radius, 2);
    EXPECT_NEAR(own.pitch, 0, 1e-6);
    EXPECT_NEAR(own.spin, 0, 1e-6);
    const Polar side = call("vector_to_polar_with_reference", {vec(-2, 0, 0), forward, up}).to_polar();
    EXPECT_NEAR(side.spin, 1.5707964f, 1e-5);
    const Polar above = call("vector_to_polar_with_reference", {vec(0, 0, 3), forward, up}).to_polar();
    EXPECT_NEAR(above.pitch, 1.5707964f, 1e-5);

    // Up along forward: the substitute frame still answers; the other
    // direction keeps only the forward part.
    const Polar parallel =
        call("vector_to_polar_with_reference", {vec(0, 0, 1), vec(0, 1, 0), vec(0, 1, 0)}).to_polar();
    EXPECT_FLOAT_EQ(parallel.radius, 1);
    EXPECT_NEAR(std::fabs(parallel.pitch) + std::fabs(parallel.spin), 1.5707964f, 1e-4);
    expect_near(vector("polar_to_vector_with_reference",
                       {call("polar", {num(1), num(45), num(0)}), vec(0, 1, 0), vec(0, 1, 0)}),
                {0, 0.70710677f, 0});
    EXPECT_FLOAT_EQ(
        call("vector_to_polar_with_reference", {vec(1, 0, 0), vec(0, 0, 0), up}).to_polar().radius, 0);
}

}  // namespace
}  // namespace kvr::script
