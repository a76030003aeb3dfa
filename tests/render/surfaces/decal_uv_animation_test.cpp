#include "render/surfaces/decal_uv_animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml_parser.h"

namespace kvr::test {
namespace {

DecalUVAnimation uv_animation_from(const std::string& text) {
    XMLParser document;
    EXPECT_TRUE(document.parse_memory(text));
    DecalUVAnimation animation;
    animation.load(document.root, 1.0f, 0.5f, 0.0f, 1.0f);
    return animation;
}

// Where the frame's matrix sends (u, v), with w = 0.
Vector2 mapped(const DecalUVFrame& frame, float u, float v) {
    const Vector3 p = Vector3::transform({u, v, 0.0f}, frame.matrix);
    return {p.x, p.y};
}

TEST(DecalUVAnimationReading, WithoutKeysOneIdentityFrameInTheAppearanceColour) {
    const DecalUVAnimation animation = uv_animation_from("<uv_animation/>");
    ASSERT_EQ(animation.frames.size(), 1u);
    EXPECT_FALSE(animation.repeat);
    const Vector2 corner = mapped(animation.frames[0], 0.25f, 0.75f);
    EXPECT_FLOAT_EQ(corner.x, 0.25f);
    EXPECT_FLOAT_EQ(corner.y, 0.75f);
    EXPECT_EQ(animation.frames[0].color, 0xffff7f00u);
}

TEST(DecalUVAnimationReading, KeysInheritAndSkipSpreadsAChange) {
    const DecalUVAnimation animation = uv_animation_from(
        "<uv_animation repeat=\"true\">"
        "<key offset=\"0.25\" size=\"2\"/>"
        "<key offset=\"0.75 0.25\" skip=\"3\" alpha=\"0\"/>"
        "<key skip=\"-1\" offset=\"9\"/>"
        "</uv_animation>");
    EXPECT_TRUE(animation.repeat);
    ASSERT_EQ(animation.frames.size(), 5u);  // the first key, then four steps to the second
    // The centre of the square goes where the offset says; size 2 doubles.
    const float expected_u[] = {0.25f, 0.375f, 0.5f, 0.625f, 0.75f};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(mapped(animation.frames[i], 0.5f, 0.5f).x, expected_u[i], 1e-6f);
        EXPECT_NEAR(mapped(animation.frames[i], 1.0f, 0.5f).x, expected_u[i] + 1.0f, 1e-6f);
    }
    EXPECT_EQ(animation.frames[0].color >> 24, 255u);
    EXPECT_EQ(animation.frames[4].color >> 24, 0u);
    EXPECT_EQ(animation.frames[4].color & 0xffffff, 0xff7f00u);
}

TEST(DecalUVAnimationReading, AnAnimationEndsAtItsFrameBudgetWithAWarning) {
    struct Case {
        const char* keys;
        std::size_t frames;
        bool warned;
    };
    const Case cases[] = {
        {"<key skip='65535'/>", 65536, false},
        {"<key skip='65535'/><key/>", 65536, true},
        {"<key skip='2147483647' offset='1 1'/>", 65536, true},
        {"<key/><key skip='2147483647'/><key/>", 65536, true},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const DecalUVAnimation animation = uv_animation_from(std::string("<uv_animation>") + c.keys + "</uv_animation>");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(animation.frames.size(), c.frames) << c.keys;
        EXPECT_EQ(said.find("[Decals]") != std::string::npos, c.warned) << c.keys << ": " << said;
    }
}

TEST(DecalUVAnimationReading, RotationTurnsAboutTheCentre) {
    const DecalUVAnimation animation = uv_animation_from("<uv_animation><key rotation=\"90\"/></uv_animation>");
    const Vector2 turned = mapped(animation.frames[0], 1.0f, 0.5f);
    EXPECT_NEAR(turned.x, 0.5f, 1e-6f);
    EXPECT_NEAR(turned.y, 1.0f, 1e-6f);
}

TEST(DecalUVAnimationPlayer, StopsOnTheLastFrameOrStartsAgain) {
    DecalUVAnimation animation = uv_animation_from(
        "<uv_animation><k offset=\"0.1\"/><k offset=\"0.2\"/><k offset=\"0.3\"/></uv_animation>");
    const auto shown_u = [](const DecalUVAnimationPlayer& player) {
        return Vector3::transform({0.5f, 0.5f, 0.0f}, player.matrix).x;
    };
    const auto play = [&](const std::vector<float>& expected) {
        DecalUVAnimationPlayer player(animation);
        for (float u : expected) {
            player.advance();
            EXPECT_NEAR(shown_u(player), u, 1e-6f) << "frame " << player.frame();
        }
    };
    play({0.1f, 0.2f, 0.3f, 0.3f, 0.3f, 0.3f});
    animation.repeat = true;
    play({0.1f, 0.2f, 0.3f, 0.3f, 0.1f, 0.2f});
}

}  // namespace
}  // namespace kvr::test
