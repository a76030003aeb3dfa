#include "utility/text/c_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace kvr {
namespace {

// The C library's own readers run in the "C" locale here (tests never change
// it), so they are the oracle for the common forms.
TEST(CNumber, MatchesStrtodInTheCLocale) {
    const std::string texts[] = {
        "1.5", "  -2.25e2xyz", "+.5", "12.", "1e", "1e+", "1.2.3", "0x1p3", "0x", "0xg", "-0x.8", "inf",
        "-Infinity", "nan", "nan(1)", "nan(", "1e400", "-1e400", "1e-400", "abc", "", "\v\f 7", "00000.5",
        "9e-320", "1" + std::string(400, '0') + "e-300", "0x1p99999", "-", ".", "+-1"};
    for (const std::string& owned : texts) {
        const char* text = owned.c_str();
        char* end = nullptr;
        const double expected = std::strtod(text, &end);
        const CNumber got = read_c_double(text);
        EXPECT_EQ(got.length, static_cast<std::size_t>(end - text)) << '"' << text << '"';
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got.value)) << text;
        } else {
            EXPECT_EQ(got.value, expected) << '"' << text << '"';
        }
    }
}

TEST(CNumber, OutOfRangeFollowsTheMagnitude) {
    const std::string many_digits = std::string(400, '1');
    EXPECT_EQ(read_c_double(many_digits + "e-10").value, std::numeric_limits<double>::infinity());
    EXPECT_EQ(read_c_double("0." + std::string(400, '0') + "1e10").value, 0.0);
    EXPECT_EQ(read_c_float("1e39").value, std::numeric_limits<float>::infinity());
    EXPECT_EQ(read_c_float("-1e39").value, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(read_c_float("1e-50").value, 0.0f);
    EXPECT_EQ(read_c_float("1e-50").length, 5u);
}

TEST(CNumber, FloatRoundsOnceLikeStrtof) {
    // Near a float rounding boundary, rounding through double can differ.
    const char* texts[] = {"0.1", "3.4028235e38", "1.00000005960464477539062500001", "1e-40", "16777217"};
    for (const char* text : texts) EXPECT_EQ(read_c_float(text).value, std::strtof(text, nullptr)) << text;
}

TEST(CNumber, ZeroByteEndsTheText) {
    EXPECT_EQ(read_c_double(std::string_view("12\0" "34", 5)).value, 12.0);
    EXPECT_EQ(c_atof("no number"), 0.0);
}

}  // namespace
}  // namespace kvr

namespace kvr {
namespace {

TEST(CNumber, IntegersAsAtoiWithThirtyTwoBitLong) {
    struct Case {
        std::string_view text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"42", 42},
        {"  -17xyz", -17},
        {"+8", 8},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"2.9", 2},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
        {std::string_view("12\0003", 4), 12},  // a zero byte ends the text
    };
    for (const Case& c : cases) EXPECT_EQ(c_atoi(c.text), c.value) << c.text;
}

TEST(CNumber, HexAsScanf) {
    // Against sscanf's own "%x" for texts whose value fits in 32 bits.
    for (const char* text : {"ff", " 0x1A", "-1", "+7fffffff", "DEADbeef!", "0xg", "0x", "g"}) {
        unsigned expected = 0xabcdu;
        const int matched = std::sscanf(text, "%x", &expected);
        const CHex got = read_c_hex(text);
        EXPECT_EQ(got.length != 0, matched == 1) << text;
        if (matched == 1) {
            EXPECT_EQ(got.value, expected) << text;
        }
    }
    EXPECT_EQ(read_c_hex("123456789").value, 0x23456789u) << "cut to 32 bits";
    EXPECT_EQ(read_c_hex("1ffffffffffffffffff").value, 0xFFFFFFFFu) << "saturated first";
}

}  // namespace
}  // namespace kvr
