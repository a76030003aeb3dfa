#include "utility/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kvr {
namespace {

std::string encoded(std::int32_t code_point) {
    char buffer[4];
    return std::string(buffer, encode_utf8(code_point, buffer));
}

TEST(Utf8, EncodesOneToFourBytes) {
    const struct {
        std::int32_t code_point;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0x00, std::string(1, '\0')},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, ""},
        {-1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(c.code_point), c.bytes) << std::hex << c.code_point;
}

TEST(Utf8, DecodesOneSequence) {
    const struct {
        std::string bytes;
        std::int32_t code_point;
        std::ptrdiff_t used;
    } cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9x", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC0\x81", 0x01, 2},  // over-long forms are taken as they are
    };
    for (const auto& c : cases) {
        std::int32_t code_point = -1;
        const char* end = c.bytes.data() + c.bytes.size();
        EXPECT_EQ(decode_utf8(c.bytes.data(), end, code_point) - c.bytes.data(), c.used) << c.bytes;
        EXPECT_EQ(code_point, c.code_point) << c.bytes;
    }
}

// Each malformed input ends, and each bad byte stands for one U+FFFD.
TEST(Utf8, MalformedInputDecodesToReplacementCharacters) {
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"\x80", u"\uFFFD"},
        {"a\xBF"
         "b",
         u"a\uFFFDb"},
        {"\xF8\xFF", u"\uFFFD\uFFFD"},
        {"\xC3", u"\uFFFD"},            // cut off by the end
        {"\xE2\x82", u"\uFFFD\uFFFD"},  // lead, then a lone continuation byte
        {"\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
        {"\xC3"
         "A",
         u"\uFFFDA"},  // the next character is not swallowed
        {"\xE2"
         "ab",
         u"\uFFFDab"},
        {std::string("\xC3\0", 2), std::u16string(u"\uFFFD\0", 2)},
        {"\xF7\xBF\xBF\xBF", u"\uFFFD"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_to_wide(c.bytes), c.units);
}

TEST(Utf8, WellFormedIsTheStandardsUtf8) {
    const struct {
        std::string_view bytes;
        bool well_formed;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {"caf\xE9", false},           // ISO-8859-1
        {"\xC3\x28", false},          // no continuation
        {"\xE2\x82", false},          // cut off by the end
        {"\xC0\xAF", false},          // over-long "/"
        {"\xE0\x80\xAF", false},      // over-long
        {"\xF0\x8F\xBF\xBF", false},  // over-long
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xBF", false},              // a lone continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(is_well_formed_utf8(c.bytes), c.well_formed) << c.bytes;
}

TEST(Utf8, SixteenBitTextRoundTrips) {
    EXPECT_EQ(utf8_to_wide("H\xC3\xA9"), u"H\u00E9");
    EXPECT_EQ(wide_to_utf8(u"H\u00E9"), "H\xC3\xA9");
    EXPECT_EQ(wide_to_utf8(u""), "");
    EXPECT_EQ(wide_to_utf8(std::u16string(200, u'a').c_str()), std::string(200, 'a'));
    EXPECT_EQ(wide_to_utf8(u"ab\0cd"), "ab");  // the pointer form stops at zero

    // Above U+FFFF: one 4-byte sequence, a surrogate pair, and back.
    EXPECT_EQ(utf8_to_wide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(wide_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // Lone surrogates keep their units.
    const std::u16string lone = {0xDC00, u'x', 0xD800};
    EXPECT_EQ(utf8_to_wide(wide_to_utf8(std::u16string_view(lone))), lone);
}

}  // namespace
}  // namespace kvr
