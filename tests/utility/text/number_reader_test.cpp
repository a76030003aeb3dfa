#include "utility/text/number_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kvr {
namespace {

using Fault = NumberFault;

TEST(NumberReader, TakesOnlyTextsThatAreWhollyAFiniteNumberInRange) {
    struct Case {
        std::string text;
        Fault fault;
        double value;
    };
    const Case cases[] = {
        {"12", Fault::none, 12},
        {" -2.5e1 \t", Fault::none, -25},
        {".5", Fault::none, 0.5},
        {"0x10", Fault::none, 16},
        {"", Fault::no_number, 0},
        {"   ", Fault::no_number, 0},
        {"abc", Fault::no_number, 0},
        {"7OO", Fault::trailing_text, 0},
        {"800x600", Fault::trailing_text, 0},
        {"7 kg", Fault::trailing_text, 0},
        {"1 2", Fault::trailing_text, 0},
        {std::string("5\0" "9", 3), Fault::trailing_text, 0},
        {"nan", Fault::not_finite, 0},
        {"-inf", Fault::not_finite, 0},
        {"1e400", Fault::not_finite, 0},
        {"1e-400", Fault::none, 0},
    };
    for (const Case& c : cases) {
        const NumberReading<double> reading = read_number(c.text);
        EXPECT_EQ(reading.fault, c.fault) << '"' << c.text << '"';
        if (reading) {
            EXPECT_EQ(reading.value, c.value) << c.text;
        }
    }
    EXPECT_EQ(read_number("101", {0, 100}).fault, Fault::out_of_range);
    EXPECT_EQ(read_number("-0.1", {0, 100}).fault, Fault::out_of_range);
    EXPECT_EQ(read_number("100", {0, 100}).value, 100);
}

TEST(NumberReader, FloatsAreFiniteAfterRounding) {
    EXPECT_EQ(read_float_number("3.4e38").value, 3.4e38f);
    EXPECT_EQ(read_float_number("1e39").fault, Fault::not_finite);
    EXPECT_EQ(read_float_number("-1e39").fault, Fault::not_finite);
    EXPECT_EQ(read_float_number("0.75", {0.0f, 1.0f}).value, 0.75f);
    EXPECT_EQ(read_float_number("1.25", {0.0f, 1.0f}).fault, Fault::out_of_range);
}

TEST(NumberReader, WholeNumbersFitTheirType) {
    EXPECT_EQ(read_int32_number("-42").value, -42);
    EXPECT_EQ(read_int32_number("1e3").value, 1000);
    EXPECT_EQ(read_int32_number("3.0").value, 3);
    EXPECT_EQ(read_int32_number("1.5").fault, Fault::not_whole);
    EXPECT_EQ(read_int32_number("2147483647").value, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(read_int32_number("2147483648").fault, Fault::out_of_range);
    EXPECT_EQ(read_int32_number("-2147483649").fault, Fault::out_of_range);
    EXPECT_EQ(read_int32_number("5", {0, 4}).fault, Fault::out_of_range);
    EXPECT_EQ(read_int64_number("4294967296").value, std::int64_t{1} << 32);
    EXPECT_EQ(read_int64_number("9223372036854775807").fault, Fault::out_of_range)
        << "2^63 - 1 rounds to 2^63 as a double, which no int64 holds";
    EXPECT_EQ(read_int64_number("1e300").fault, Fault::out_of_range);
}

TEST(NumberReader, HexadecimalFieldsAreWhollyOneOf32Bits) {
    const struct {
        const char* text;
        std::uint32_t value;
        Fault fault;
    } cases[] = {
        {" ff8800 ", 0xff8800u, Fault::none},
        {"0xFF8800", 0xff8800u, Fault::none},
        {"000000000ffffffff", 0xffffffffu, Fault::none},  // leading zeros are no bits
        {"+1a", 0x1au, Fault::none},
        {"-0", 0u, Fault::none},
        {"ff00gg", 0, Fault::trailing_text},
        {"0x", 0, Fault::trailing_text},  // the 0, then "x"
        {"zz", 0, Fault::no_number},
        {"", 0, Fault::no_number},
        {"1ffffffff", 0, Fault::out_of_range},
        {"-1", 0, Fault::out_of_range},
    };
    for (const auto& c : cases) {
        const NumberReading<std::uint32_t> reading = read_hex32_number(c.text);
        EXPECT_EQ(reading.fault, c.fault) << c.text;
        if (c.fault == Fault::none) {
            EXPECT_EQ(reading.value, c.value) << c.text;
        }
    }
}

TEST(NumberReader, ListsAreAllOrNothing) {
    float out[3] = {7, 8, 9};
    std::size_t count = 0;
    EXPECT_EQ(read_float_list(" 1  2\t3 ", out, 3, count), Fault::none);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(read_float_list("4 5", out, 3, count), Fault::none);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[2], 3.0f) << "a component not given is not written";
    const float before[3] = {out[0], out[1], out[2]};
    for (const char* bad : {"", "1 2 3 4", "1 nan 3", "1 2x 3", "1,2,3"}) {
        EXPECT_NE(read_float_list(bad, out, 3, count), Fault::none) << bad;
        EXPECT_EQ(out[0], before[0]) << bad;
        EXPECT_EQ(out[1], before[1]) << bad;
    }
}

TEST(NumberReader, WholeNumberListsAreAllOrNothingWithinTheirRange) {
    std::int32_t out[2] = {7, 8};
    std::size_t count = 0;
    EXPECT_EQ(read_int32_list(" 3\t-4 ", out, 2, count), Fault::none);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[1], -4);
    struct Case {
        const char* text;
        Fault fault;
    };
    for (const Case& c :
         {Case{"1 2 3", Fault::trailing_text}, Case{"1 2x", Fault::trailing_text},
          Case{"1 2.5", Fault::not_whole}, Case{"5 9", Fault::out_of_range}, Case{"", Fault::no_number}}) {
        EXPECT_EQ(read_int32_list(c.text, out, 2, count, {0, 8}), c.fault) << c.text;
        EXPECT_EQ(out[0], 3) << c.text;
        EXPECT_EQ(out[1], -4) << c.text;
    }
}

TEST(NumberReader, FaultTextsNameTheFieldsEndsOnly) {
    EXPECT_EQ(number_fault_text(Fault::trailing_text, 0, 0), "is not wholly a number");
    EXPECT_EQ(number_fault_text(read_number("5", {0, 4}), NumberRange<double>{0, 4}), "is outside 0 to 4");
    EXPECT_EQ(number_fault_text(read_int32_number("-1", {0, std::numeric_limits<std::int32_t>::max()}),
                                NumberRange<std::int32_t>{0, std::numeric_limits<std::int32_t>::max()}),
              "is below 0");
    EXPECT_EQ(number_fault_text(read_float_number("2", {-1.0f, 1.5f}), NumberRange<float>{-1.0f, 1.5f}),
              "is outside -1 to 1.5");
}

}  // namespace
}  // namespace kvr
