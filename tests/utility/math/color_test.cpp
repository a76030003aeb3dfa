#include "utility/math/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kvr {
namespace {

std::string show(const Color& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

bool near(const Color& p, const Color& q) {
    auto close = [](float a, float b) { return std::fabs(a - b) <= 1e-6f; };
    return close(p.r, q.r) && close(p.g, q.g) && close(p.b, q.b) && close(p.a, q.a);
}

TEST(ColorText, Table) {
    constexpr float third = 0x33 / 255.0f;
    struct Case {
        std::string_view text;
        bool names;
        Color expected;
    };
    const Case cases[] = {
        // Hexadecimal: 6 and 7 characters RRGGBB, 8 or more AARRGGBB.
        {"ff8000", false, {1, 128 / 255.0f, 0, 1}},
        {"80ff0000", false, {1, 0, 0, 128 / 255.0f}},
        {"00336699", false, {third, 0x66 / 255.0f, 0x99 / 255.0f, 0}},
        {"0ff8000", false, {1, 128 / 255.0f, 0, 1}},
        // 3 characters RGB, 4 or 5 ARGB, one digit a component.
        {"fff", false, {1, 1, 1, 1}},
        {"f80", false, {1, 8 / 15.0f, 0, 1}},
        {"8f00", false, {1, 0, 0, 8 / 15.0f}},
        {"0f", false, {0, 0, 1, 1}},
        // Read as "%x" reads: the leading digits count, none reads 0.
        {"12zz", false, {0, 1 / 15.0f, 2 / 15.0f, 0}},
        {"", false, {0, 0, 0, 1}},
        {"#ff0000", false, {0, 0, 0, 1}},
        {"0xff", false, {0, 1, 1, 0}},
        // Numbers without a point: 0..255; four are alpha first.
        {"255 128 0", false, {1, 128 / 255.0f, 0, 1}},
        {"128 255 0 0", false, {1, 0, 0, 128 / 255.0f}},
        {"0 0", false, {0, 0, 1, 1}},  // a component not given is full
        {"510 -255 0", false, {2, -1, 0, 1}},  // kept unclamped
        {" 51\t0\n0 ", false, {third, 0, 0, 1}},
        {"1 2 x 4", false, {1 / 255.0f, 2 / 255.0f, 1, 1}},  // reading stops at the first non-number
        // Numbers with a point: 0..1.
        {"1.0 0.5 0", false, {1, 0.5f, 0, 1}},
        {"0.5 1 0 0", false, {1, 0, 0, 0.5f}},
        {"0.25 .", false, {0.25f, 1, 1, 1}},
        {"1 2 3 4 5", false, {2 / 255.0f, 3 / 255.0f, 4 / 255.0f, 1 / 255.0f}},
        // Names only when asked for, exact case.
        {"purple", true, {1, 0, 1, 1}},
        {"green", true, {0, 1, 0, 1}},
        {"cyan", true, {0, 1, 1, 1}},
        {"black", true, {0, 0, 0, 1}},
        {"white", true, {1, 1, 1, 1}},
        {"yellow", true, {1, 1, 0, 1}},
        {"red", true, {1, 0, 0, 1}},
        {"blue", true, {0, 0, 1, 1}},
        {"blue", false, {0, 0, 0x0b / 15.0f, 0}},  // as hexadecimal: the digit "b", then a stop
        {"Red", true, {0, 0, 0, 1}},
        {"ff0000", true, {1, 0, 0, 1}},
        {"0 255 0", true, {0, 1, 0, 1}},
        // The text ends at a zero byte.
        {std::string_view("f00\0 1 1", 8), false, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const Color got = parse_color_text(c.text, c.names);
        EXPECT_TRUE(near(got, c.expected)) << '"' << c.text << "\" gave " << show(got) << ", expected "
                                           << show(c.expected);
    }
}

TEST(ColorText, HexRoundTripsThroughArgb) {
    for (const char* text : {"ff8000", "80ff0000", "00010203", "7f7f7f7f", "ffffffff"}) {
        const std::uint32_t expected = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)) |
                                       (std::string_view(text).size() == 6 ? 0xff000000u : 0u);
        EXPECT_EQ(parse_color_text(text, false).to_argb(), expected) << text;
    }
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        const std::uint32_t argb = byte << 24 | byte << 16 | (255 - byte) << 8 | byte;
        ASSERT_EQ(Color::from_argb(argb).to_argb(), argb);
    }
}

TEST(Color, ArgbPacking) {
    EXPECT_EQ((Color{}.to_argb()), 0xff000000u);
    EXPECT_EQ((Color{1, 0.5f, 0.25f, 1}.to_argb()), 0xffff7f3fu);  // truncated
    EXPECT_EQ((Color{2, -1, 1, 0}.to_argb()), 0x00ff00ffu);         // clamped
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ((Color{nan, 1, 1, 1}.to_argb()), 0xff00ffffu);  // NaN packs as 0
    EXPECT_TRUE(near(Color::from_argb(0x80ff0000u), Color{1, 0, 0, 128 / 255.0f}));
}

TEST(Color, ClampKeepsNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Color color{-0.5f, 1.5f, 0.25f, nan};
    color.clamp();
    EXPECT_EQ(color.r, 0.0f);
    EXPECT_EQ(color.g, 1.0f);
    EXPECT_EQ(color.b, 0.25f);
    EXPECT_TRUE(std::isnan(color.a));
}

}  // namespace
}  // namespace kvr
