#include "utility/text/expression.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "utility/math/random.h"
#include "utility/system/error.h"

namespace kvr {
namespace {

Vector3 number(float v) { return Vector3{v, v, v}; }

std::string show(const Vector3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

bool near(const Vector3& a, const Vector3& b) {
    auto close = [](float p, float q) { return p == q || std::fabs(p - q) <= 1e-6f * std::fmax(1.0f, std::fabs(q)); };
    return close(a.x, b.x) && close(a.y, b.y) && close(a.z, b.z);
}

Vector3 run(Expression& context, std::string_view text) {
    ExpressionProgram program;
    context.compile(text, "test.xml", 1, program);
    return context.value(program);
}

TEST(Expression, FormulaTable) {
    struct Case {
        std::string_view text;
        Vector3 expected;
    };
    const Case cases[] = {
        {"1 + 2 * 3", number(7)},
        {"(1 + 2) * 3", number(9)},
        {"-2 * 3", number(-6)},
        {"2 - -3", number(5)},
        {"8 / 2 / 2", number(2)},
        {"10 - 4 - 3", number(3)},
        {"1 < 2 == 1", number(1)},
        {"1 || 0 && 0", number(1)},
        {"1 or 0 and 0", number(1)},
        {"not 0", number(1)},
        {"!3", number(0)},
        {"3 <> 4", number(1)},
        {"3 != 3", number(0)},
        {"2 <= 2", number(1)},
        {"3 >= 4", number(0)},
        {"1 > 0", number(1)},
        {"1 <-2", number(0)},  // "<" and a prefix minus, not an operator "<-"
        {"+3", number(3)},
        {"-(-2)", number(2)},
        {"vector(1, 2, 3)", Vector3{1, 2, 3}},
        {"y(vector(1, 2, 3))", number(2)},
        {"z(vector(1, 2, 3))", number(3)},
        {"length(vector(3, 4, 0))", number(5)},
        {"len(vector(0, 0, -2))", number(2)},
        {"normal(vector(0, 0, 0.00005))", number(0)},
        {"dir(vector(0, 3, 4))", Vector3{0, 0.6f, 0.8f}},
        {"cross(X, Y)", Vector3{0, 0, 1}},
        {"dot(vector(1, 2, 3), vector(4, 5, 6))", number(32)},
        {"X * 2 + Z", Vector3{2, 0, 1}},
        {"-Y", Vector3{0, -1, 0}},
        {"clamp(5, 0, 1)", number(1)},
        {"clamp(-5, 0, 1)", number(-5)},  // limits from above only
        {"clamp(5, 2, 1)", number(2)},
        {"test(0, 1, 2)", number(2)},
        {"test(1, X, Y)", Vector3{1, 0, 0}},
        {"abs(-3)", number(3)},
        {"sin(0) + cos(0)", number(1)},
        {"sin(cos(0))", number(std::sin(1.0f))},
        {"pi", number(3.1459265f)},
        {"sin(pi)", number(-0.0043338f)},
        {"1e3", number(1000)},
        {"2.5E-1", number(0.25f)},
        {"1.2.3", number(1.2f)},  // the number runs on, atof reads what it can
        {"1, 2", number(2)},      // the top of the stack is the value
        {"(1 + 2", number(3)},    // parentheses need not balance
        {"1 + 2)", number(3)},
        {"\t1\r\n+\n1", number(2)},
        {std::string_view("2 * 3\0 + 100", 13), number(6)},  // the text ends at a zero byte
    };
    Expression context;
    for (const Case& c : cases) {
        const Vector3 got = run(context, c.text);
        EXPECT_TRUE(near(got, c.expected)) << c.text << " gave " << show(got) << ", expected " << show(c.expected);
    }
}

TEST(Expression, FloatFaultsPassThrough) {
    Expression context;
    EXPECT_TRUE(std::isinf(run(context, "1 / 0").x));
    EXPECT_TRUE(std::isnan(run(context, "0 / 0").x));
    EXPECT_EQ(run(context, "0 / 0 != 0 / 0").x, 1.0f);  // every comparison with NaN is false
    EXPECT_EQ(run(context, "0 / 0 == 0 / 0").x, 0.0f);
    EXPECT_EQ(run(context, "not (0 / 0)").x, 0.0f);  // NaN counts as true
    EXPECT_TRUE(std::isinf(run(context, "1e39").x));
}

TEST(Expression, PiKeepsItsDataFileValue) {
    Expression context;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(run(context, "pi").x), 0x404956DCu);
}

TEST(Expression, ConstantFormulasFoldAtCompileTime) {
    Expression context;
    context.add_constant("half", 0.5f);
    const std::int32_t d = context.add_variable("d", number(0));

    struct Case {
        const char* text;
        bool folded;
        Vector3 constant;
    };
    const Case cases[] = {
        {"2 * 3", true, number(6)},
        {"X + Y", true, Vector3{1, 1, 0}},
        {"half * 4", true, number(2)},
        {"", true, number(0)},
        {"d * 2", false, {}},
        {"rnd", false, {}},
        {"rnd * 0 + 1", false, {}},
    };
    for (const Case& c : cases) {
        ExpressionProgram program;
        context.compile(c.text, "", -1, program);
        EXPECT_EQ(program.items.empty(), c.folded) << c.text;
        if (c.folded) {
            EXPECT_TRUE(near(program.constant, c.constant)) << c.text << " gave " << show(program.constant);
        }
    }
    (void)d;
}

TEST(Expression, VariablesAreReadAtEachEvaluation) {
    Expression context;
    const std::int32_t d = context.add_variable("d", number(0));
    ExpressionProgram program;
    context.compile("d * 2", "camera.xml", 3, program);

    context.variable(d) = number(5);
    EXPECT_EQ(context.number(program), 10.0f);
    context.variable(d) = Vector3{1, 2, 3};
    EXPECT_TRUE(near(context.value(program), Vector3{2, 4, 6}));

    // Variables added after compiling leave the compiled program intact.
    for (int i = 0; i < 100; ++i) context.add_variable("v" + std::to_string(i), number(static_cast<float>(i)));
    context.variable(d) = number(7);
    EXPECT_EQ(context.number(program), 14.0f);
}

TEST(Expression, RandomStaysInTheUnitRange) {
    Expression context;
    ExpressionProgram program;
    context.compile("rnd", "", -1, program);
    ASSERT_FALSE(program.items.empty());
    for (int i = 0; i < 1000; ++i) {
        const Vector3 v = context.value(program);
        ASSERT_GE(v.x, 0.0f);
        ASSERT_LE(v.x, 1.0f);
        ASSERT_EQ(v.x, v.y);
        ASSERT_EQ(v.x, v.z);
    }
    // It draws from the engine's shared generator.
    random_seed(1);
    EXPECT_FLOAT_EQ(context.number(program), 41.0f / 32767.0f);
    EXPECT_FLOAT_EQ(context.number(program), 18467.0f / 32767.0f);
}

TEST(Expression, SetConstantDropsTheSteps) {
    Expression context;
    context.add_variable("d", number(1));
    ExpressionProgram program;
    context.compile("d + 1", "", -1, program);
    program.set_constant(Vector3{1, 2, 3});
    EXPECT_TRUE(program.items.empty());
    EXPECT_TRUE(near(context.value(program), Vector3{1, 2, 3}));
}

TEST(Expression, OwnFunctionsAndNames) {
    Expression context;
    EXPECT_EQ(context.find_function("twice"), -1);
    EXPECT_EQ(context.find_variable("pi"), 0);
    EXPECT_EQ(context.find_variable("PI"), -1);  // names are case-sensitive
    EXPECT_GE(context.find_function("clamp"), 0);

    const auto twice = [](ExpressionStack& stack) {
        const Vector3 a = stack.pop();
        stack.push(Vector3{a.x * 2, a.y * 2, a.z * 2});
    };
    const std::int32_t index = context.add_function("twice", twice, 17, false);
    EXPECT_EQ(context.find_function("twice"), index);
    EXPECT_TRUE(near(run(context, "twice(3) + 1"), number(7)));

    // A name added again means the new entry; the old one stays in the table.
    const auto thrice = [](ExpressionStack& stack) {
        const Vector3 a = stack.pop();
        stack.push(Vector3{a.x * 3, a.y * 3, a.z * 3});
    };
    const std::int32_t again = context.add_function("twice", thrice, 17, false);
    EXPECT_EQ(again, index + 1);
    EXPECT_EQ(context.find_function("twice"), again);
    EXPECT_EQ(context.function(index).callback, +twice);
    EXPECT_TRUE(near(run(context, "twice(3)"), number(9)));

    // Variables come before functions: "x" is then the variable.
    context.add_variable("x", number(4));
    EXPECT_TRUE(near(run(context, "x"), number(4)));
}

TEST(Expression, UnknownNamesRaiseClearErrors) {
    struct Case {
        const char* text;
        const char* source;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"speed * 2", "data/units/tank.xml", 12, "[Expression] data/units/tank.xml (12): Unknown identifier speed"},
        {"2 # 3", "e_fire.xml", 4, "[Expression] e_fire.xml (4): Unknown identifier #"},
        {".5", "e_fire.xml", 4, "[Expression] e_fire.xml (4): Unknown identifier ."},
        {"1 ^ 2", "", -1, "[Expression] Unknown identifier ^"},
        {"Sin(1)", "", -1, "[Expression] Unknown identifier Sin"},
        {"1e5e3", "", -1, "[Expression] Unknown identifier e3"},
    };
    Expression context;
    const std::int32_t d = context.add_variable("d", number(0));
    for (const Case& c : cases) {
        ExpressionProgram program;
        context.compile("d", "", -1, program);
        try {
            context.compile(c.text, c.source, c.line, program);
            ADD_FAILURE() << c.text << " compiled";
        } catch (const ErrorWithCStack& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // Nothing was appended to the program.
        ASSERT_EQ(program.items.size(), 1u) << c.text;
        context.variable(d) = number(8);
        EXPECT_EQ(context.number(program), 8.0f);
    }
}

// Formulas that leave holes in the stack still evaluate, with zeros in the
// holes, and read nothing outside the stack (the sanitizer build checks).
TEST(Expression, MissingOperandsEvaluateToZeros) {
    struct Case {
        const char* text;
        Vector3 expected;
    };
    const Case cases[] = {
        {"d +", number(8)},
        {"* d", number(0)},
        {"-", number(0)},
        {"vector(d)", Vector3{0, 0, 8}},
        {"clamp()", number(0)},
        {"test(d)", number(8)},  // c = d, a = b = 0
        {"d;", number(0)},
        {"d; 2", number(0)},  // ";" binds last and empties the stack
        {"()", number(0)},
        {"- - d", number(-8)},  // a second prefix operator needs parentheses
    };
    Expression context;
    const std::int32_t d = context.add_variable("d", number(0));
    for (const Case& c : cases) {
        ExpressionProgram program;
        context.compile(c.text, "", -1, program);
        context.variable(d) = number(8);
        const Vector3 got = context.value(program);
        EXPECT_TRUE(near(got, c.expected)) << c.text << " gave " << show(got);
    }
}

}  // namespace
}  // namespace kvr
