#include "utility/text/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace kvr {
namespace {

TEST(NumberText, GeneralFormHasThreeExponentDigits) {
    const struct {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {4294967296.0, 8, "4.2949673e+009"},
        {1e10, 8, "1e+010"},
        {1e100, 8, "1e+100"},
        {1e-300, 8, "1e-300"},
        {0.0001, 8, "0.0001"},
        {0.00001, 8, "1e-005"},
        {123456.789, 6, "123457"},
        {1234567.0, 6, "1.23457e+006"},
        {99999995.0, 8, "99999995"},
        {999999995.0, 8, "1e+009"},
        {9.999999999, 8, "10"},
        {0.5, 8, "0.5"},
        {-2.5, 8, "-2.5"},
        {0.0, 8, "0"},
        {-0.0, 6, "-0"},
        {2.5, 0, "2"},
        {std::numeric_limits<double>::infinity(), 8, "inf"},
        {-std::numeric_limits<double>::infinity(), 8, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 8, "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_general(c.value, c.precision), c.text) << c.value;
}

TEST(NumberText, FixedForm) {
    EXPECT_EQ(format_fixed(3.14159, 2), "3.14");
    EXPECT_EQ(format_fixed(2.5, 0), "2");
    EXPECT_EQ(format_fixed(-0.00001, 4), "-0.0000");
    EXPECT_EQ(format_fixed(1e20, 1), "100000000000000000000.0");
    EXPECT_EQ(format_fixed(1.0 / 0.0, 4), "inf");
}

TEST(NumberText, ReadsAFloatPrefixWithoutLocaleOrExtras) {
    const struct {
        const char* text;
        float value;
        std::size_t used;
    } cases[] = {
        {"12.5abc", 12.5f, 4}, {"  -3", -3.0f, 4},     {"+.5", 0.5f, 3}, {"1e3", 1000.0f, 3},
        {"1e+", 1.0f, 1},      {"1E-2", 0.01f, 4},     {"7.", 7.0f, 2},  {"0x1p3", 0.0f, 1},
        {"1,5", 1.0f, 1},      {"3.4e38", 3.4e38f, 6},
    };
    for (const auto& c : cases) {
        std::size_t used = 0;
        const auto value = parse_float_prefix(c.text, &used);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    for (const char* text : {"", " ", "abc", "inf", "-inf", "nan", ".", "-", "+.e5", "e5"}) {
        EXPECT_FALSE(parse_float_prefix(text).has_value()) << text;
    }
    EXPECT_EQ(*parse_float_prefix("1e400"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(*parse_float_prefix("-1e400"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(*parse_float_prefix("1e-400"), 0.0f);
    EXPECT_EQ(*parse_float_prefix("0.000000000000000000000000000000000000000000000000001e60"), 1e9f);
    EXPECT_EQ(*parse_float_prefix("1e99999999999999999999"), std::numeric_limits<float>::infinity());
}

TEST(NumberText, IgnoresTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    EXPECT_EQ(format_general(2.5, 8), "2.5");
    EXPECT_EQ(*parse_float_prefix("2.5"), 2.5f);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace kvr
