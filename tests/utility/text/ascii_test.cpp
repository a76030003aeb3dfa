#include "utility/text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace kvr {
namespace {

// Every byte value, so a locale-dependent or sign-confused change shows up
// in the bytes from 0x80 up.
TEST(Ascii, ChangesOnlyAsciiLetters) {
    std::string all;
    std::string lowered;
    std::string raised;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char expected_lower = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
        const char expected_upper = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c;
        EXPECT_EQ(ascii_lower(c), expected_lower) << "byte " << b;
        EXPECT_EQ(ascii_upper(c), expected_upper) << "byte " << b;
        EXPECT_EQ(is_ascii_upper(c), b >= 'A' && b <= 'Z') << "byte " << b;
        EXPECT_EQ(is_ascii_lower(c), b >= 'a' && b <= 'z') << "byte " << b;
        all += c;
        lowered += expected_lower;
        raised += expected_upper;
    }
    EXPECT_EQ(ascii_lower(all), lowered);
    EXPECT_EQ(ascii_upper(all), raised);
    EXPECT_EQ(ascii_lower(std::string("Data\\Levels\xC3\x89")), "data\\levels\xC3\x89");
}

}  // namespace
}  // namespace kvr
