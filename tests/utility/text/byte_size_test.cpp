#include "utility/text/byte_size.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(FormatByteSize, WritesThreeDigitsAndAlignsTheUnit) {
    struct Case {
        std::int64_t value;
        std::int32_t min_divisor;
        std::int32_t max_divisor;
        const char* text;
    };
    const Case cases[] = {
        {1234567, 1, 1'000'000'000, "  1.23 MB"},
        {12345678, 1, 1'000'000'000, " 12.3  MB"},
        {123456789, 1, 1'000'000'000, "123    MB"},
        {999, 1, 1'000'000'000, "999     B"},
        {0, 1, 1'000'000'000, "  0     B"},
        {1000, 1, 1'000'000'000, "  1.00 KB"},
        {100, 1, 1'000'000'000, "100     B"},
        {65536, 1, 1'000'000'000, " 65.5  KB"},
        {2'500'000'000, 1, 1'000'000'000, "  2.50 GB"},  // byte counts past 2 GiB stay positive
        {512'000'000'000, 1, 1'000'000'000, "512    GB"},
        {999'999, 1, 1'000'000'000, "999    KB"},  // above 100 the fraction is dropped
        {50, 1'000, 1'000, "  0.05 KB"},           // the unit fixed by the divisors
        {123456789, 1'000, 1'000, "123456    KB"},
        {1234, 1, 1, "1234     B"},
        {1234, 1, 0, ""},  // no divisor qualifies
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_byte_size(c.value, c.min_divisor, c.max_divisor), c.text) << c.value;
    }
}

}  // namespace
}  // namespace kvr
