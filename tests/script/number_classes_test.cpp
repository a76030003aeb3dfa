#include "script/number_classes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

#include "script/id_method.h"
#include "script/value_test_support.h"

namespace kvr::script {
namespace {

using test::boolean;
using test::error_text;
using test::num;
using test::SpyClass;
using test::str;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(ClassNumber, TextIsAnIntegerOrEightSignificantDigits) {
    const struct {
        float x;
        const char* text;
    } cases[] = {
        {7.0f, "7"},
        {-12.0f, "-12"},
        {7.5f, "7.5"},
        {0.5f, "0.5"},
        {1.0f / 3.0f, "0.33333334"},
        {3.14159274f, "3.1415927"},
        {4294967296.0f, "4.2949673e+009"},
        {1e10f, "1e+010"},
        {2147483648.0f, "2.1474836e+009"},
        {-2147483648.0f, "-2147483648"},
        {123456789.0f, "123456792"},
        {0.0001f, "9.9999997e-005"},
        {0.001f, "0.001"},
        {-0.0f, "0"},
        {1e-40f, "9.9999461e-041"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(num(c.x).to_string(), c.text) << c.x;
}

TEST(ClassNumber, TruthNeedsMoreThanFiveHundredThousandths) {
    const struct {
        float x;
        bool truth;
    } cases[] = {{0.0f, false},    {0.00005f, false}, {0.0000501f, true}, {0.00004f, false},
                 {-0.0001f, true}, {-1.0f, true},     {nan, false},       {inf, true}};
    for (const auto& c : cases) EXPECT_EQ(num(c.x).to_bool(), c.truth) << c.x;
}

TEST(ClassNumber, PayloadIsTheFloatsBits) {
    EXPECT_EQ(ScriptValue::from_int(16'777'217).to_number(), 16'777'216.0f);
    EXPECT_EQ(num(-0.0f).payload(), 0x80000000u);
    EXPECT_EQ(num(0.0f).payload(), 0u);
    EXPECT_EQ(num(2.5f).payload(), num(2.5f).payload());
    EXPECT_EQ(num(1).type_name(), "<number>");
    EXPECT_TRUE(num(1).is(ClassNumber::instance()));
}

TEST(ClassNumber, ArithmeticTakesTheRightOperandsNumber) {
    const ScriptValue forty = ScriptValue::from_int64(40);
    const struct {
        const char* what;
        ScriptValue result;
        float expected;
    } cases[] = {
        {"1 + 2", num(1).add(num(2)), 3.0f},        {"1 + true", num(1).add(boolean(true)), 2.0f},
        {"1 + '2'", num(1).add(str("2")), 3.0f},    {"1 + 'abc'", num(1).add(str("abc")), 0.0f},
        {"1 + ''", num(1).add(str("")), 1.0f},      {"1 - void", num(1).subtract(ScriptValue()), 1.0f},
        {"2 + int64 40", num(2).add(forty), 42.0f}, {"3 * 4", num(3).multiply(num(4)), 12.0f},
        {"1 / 4", num(1).divide(num(4)), 0.25f},    {"1 / 0", num(1).divide(num(0)), inf},
        {"7 % 2", num(7).modulo(num(2)), 0.0f},     {"7 % 'x'", num(7).modulo(str("x")), 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.result.is(ClassNumber::instance())) << c.what;
        EXPECT_EQ(c.result.to_number(), c.expected) << c.what;
    }
    EXPECT_TRUE(std::isnan(num(0).divide(num(0)).to_number()));
}

// The machine's remainder must give fmod's bits: signed zeros, operands
// near the limits, subnormals, and quotients on both sides of the exact range.
TEST(NumberRemainder, GivesFmodsBitsForEveryKindOfOperand) {
    const float max = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float specials[] = {0.0f, -0.0f, 1.0f,  -1.0f, 7.0f,   -7.0f,   3.0f,  0.1f,  -2.5f,  1e-30f, 3e-39f,
                              tiny, -tiny, max,   -max,  1e20f, 5.4e8f, 5.3e8f, inf,   -inf,   nan};
    const auto same = [](float x, float y) {
        return std::bit_cast<std::uint32_t>(number_remainder(x, y)) == std::bit_cast<std::uint32_t>(std::fmod(x, y));
    };
    for (const float x : specials) {
        for (const float y : specials) EXPECT_TRUE(same(x, y)) << x << " % " << y;
    }
    std::mt19937 random(17);
    int failures = 0;
    for (int i = 0; i < 200000 && failures < 5; ++i) {
        // Any bit patterns, then operands whose quotient mostly stays small.
        const float x = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        const float y = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        std::uniform_real_distribution<float> spread(-1e4f, 1e4f);
        const float a = spread(random) * std::ldexp(1.0f, static_cast<int>(random() % 40) - 20);
        const float b = spread(random) * std::ldexp(1.0f, static_cast<int>(random() % 40) - 20);
        const float c = std::trunc(spread(random)), d = std::trunc(spread(random) / 100.0f);
        // A multiple of b a step off, where a quotient rounds across an integer.
        const float k = std::trunc(spread(random) * static_cast<float>(random() % 420));
        const float e = std::nextafter(k * b, (random() & 1) != 0 ? inf : -inf);
        for (const auto& [p, q] : {std::pair{x, y}, {a, b}, {c, d}, {e, b}}) {
            if (!same(p, q)) {
                ++failures;
                ADD_FAILURE() << p << " % " << q << ": " << number_remainder(p, q) << " against " << std::fmod(p, q);
            }
        }
    }
}

TEST(ClassNumber, OrdersNumbersAsFloatsAndOtherClassesByClass) {
    EXPECT_TRUE(num(1).less(num(2)));
    EXPECT_FALSE(num(2).less(num(1)));
    EXPECT_FALSE(num(1).less(num(1)));
    EXPECT_TRUE(num(-1).less(num(0)));  // not the payload order
    EXPECT_FALSE(num(nan).less(num(1)));
    EXPECT_FALSE(num(1).less(num(nan)));
    // Against a boolean only the classes count, never the payloads.
    const bool order = num(0).less(boolean(true));
    EXPECT_EQ(num(5).less(boolean(false)), order);
    EXPECT_EQ(boolean(true).less(num(0)), !order);
}

TEST(ClassBoolean, ConvertsAndRefusesArithmetic) {
    EXPECT_EQ(boolean(true).payload(), 1u);
    EXPECT_EQ(boolean(false).payload(), 0u);
    EXPECT_EQ(ClassBoolean::make_value(static_cast<bool>(0x40)).payload(), 1u);
    EXPECT_EQ(boolean(true).to_string(), "true");
    EXPECT_EQ(boolean(false).to_string(), "false");
    EXPECT_EQ(boolean(true).to_number(), 1.0f);
    EXPECT_EQ(boolean(false).to_number(), 0.0f);
    EXPECT_TRUE(boolean(true).to_bool());
    EXPECT_EQ(boolean(true).type_name(), "<boolean>");
    EXPECT_EQ(boolean(true).get_member(idstring("type_string"), true).to_string(), "<boolean>");
    EXPECT_TRUE(boolean(false).less(boolean(true)));

    const struct {
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {[] { boolean(true).add(num(1)); }, "Operator <boolean> + <number> does not exist!"},
        {[] { boolean(true).multiply(boolean(true)); }, "Operator <boolean> * <boolean> does not exist!"},
        {[] {
             ArgumentList none;
             num(1).call(none);
         },
         "cant call this thing (type: <number>)"},
        {[] { num(1).get_member(idstring("frob"), true); }, "cant find member: frob in type <number>"},
        {[] { num(1).assign(num(2)); }, "cant set this to a value (type: <number>)"},
        {[] { num(1).get_tag(); }, "<number> cannot have tag"},
        {[] { boolean(false).set_tag(num(2)); }, "<boolean> cannot be tagged"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(c.action), c.message);
    EXPECT_TRUE(num(1).get_member(idstring("frob"), false).is_void());
    EXPECT_EQ(num(1).get_member(idstring("type_string"), false).to_string(), "<number>");
}

TEST(NumberToInteger, TruncatesSaturatesAndRefusesNaN) {
    EXPECT_EQ(number_to_int32(2.9f), 2);
    EXPECT_EQ(number_to_int32(-2.9f), -2);
    EXPECT_EQ(number_to_int32(3e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(number_to_int32(-inf), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(number_to_int64(1e30f), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(number_to_int64(-9.3e18f), std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(number_to_int32(nan), TSError);
    EXPECT_THROW(number_to_int64(nan), TSError);
}

TEST(ClassIdMethod, CallsTheTargetsMethodAndKeepsTheTargetUntilReuse) {
    const ScriptValue method = str("a-b").get_member(idstring("replace"), true);
    EXPECT_EQ(method.type_name(), "<method>");
    EXPECT_EQ(method.to_string(), "<method>");
    EXPECT_TRUE(method.to_bool());
    ArgumentList arguments{str("-"), str("+")};
    EXPECT_EQ(method.call(arguments).to_string(), "a+b");

    SpyClass& spy = SpyClass::instance();
    auto& store = ClassIdMethod::instance().store();
    std::int32_t index = 0;
    {
        const ScriptValue bound = ClassIdMethod::make_value(spy.make_value(21), idstring("frob"));
        index = static_cast<std::int32_t>(bound.payload());
        EXPECT_EQ(spy.counts[21], 1);
        ArgumentList none;
        EXPECT_EQ(error_text([&] { bound.call(none); }), "cannot find method frob in type <spy>");
    }
    EXPECT_EQ(store.free_head(), index);
    EXPECT_EQ(spy.counts[21], 1);  // still held by the free entry
    const ScriptValue next = ClassIdMethod::make_value(num(1), idstring("frob"));
    EXPECT_EQ(static_cast<std::int32_t>(next.payload()), index);
    EXPECT_EQ(spy.counts[21], 0);
}

}  // namespace
}  // namespace kvr::script
