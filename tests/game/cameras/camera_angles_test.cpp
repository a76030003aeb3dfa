#include "game/cameras/camera_angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using camera_angles::pi;
using camera_angles::two_pi;
using camera_angles::wrap_within_pi;

// No finite pair takes more whole turns one at a time than this: far gaps
// and large angles are taken at once.
constexpr int step_budget = 100;

TEST(CameraAngles, OrdinaryAnglesTurnAsBefore) {
    struct Case {
        float a, b, expected;
    };
    const Case cases[] = {
        {3.0f, -3.0f, 3.0f - two_pi},
        {-3.0f, 3.0f, -3.0f + two_pi},
        {0.0f, pi, 0.0f},  // exactly pi apart: unchanged
        {20.0f, 1.0f, 20.0f - two_pi - two_pi - two_pi},
        {-400.0f, 0.0f, -400.0f + 64 * two_pi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " near " << c.b);
        // The same float steps as ever.
        float stepped = c.a;
        while (stepped - c.b > pi) stepped -= two_pi;
        while (c.b - stepped > pi) stepped += two_pi;
        EXPECT_EQ(wrap_within_pi(c.a, c.b).angle, stepped);
        EXPECT_NEAR(wrap_within_pi(c.a, c.b).angle, c.expected, 1e-3f);
    }
}

// A script's stick value of 2e9 or a file's spin speed of 2e8 brings the
// azimuths here: every finite pair ends within a fixed count of steps, as
// near to the other angle as a float there can be.
TEST(CameraAngles, EveryFinitePairEndsWithinTheBudget) {
    const float largest = std::numeric_limits<float>::max();
    const float denormal = std::numeric_limits<float>::denorm_min();
    std::vector<std::pair<float, float>> pairs = {
        {largest, 0.0f},     {-largest, 0.0f},     {0.0f, largest},         {0.0f, -largest},
        {largest, -largest}, {-largest, largest},  {largest, largest},      {2e9f, 0.1f},
        {2e8f, 3.0f},        {denormal, -denormal}, {denormal, 4.0f},       {-4.0f, denormal},
        {1e7f, 0.0f},        {16777215.0f, 0.0f},  {16777216.0f + 8.0f, 16777216.0f},
    };
    for (int k = 27; k <= 60; ++k) {
        const float big = std::ldexp(1.0f, k);
        // Both large and one or a few floats apart: above 2^26 a turn no
        // longer moves the float.
        const float ulp = std::ldexp(1.0f, k - 23);
        pairs.push_back({big + ulp, big});
        pairs.push_back({big - 3 * ulp, big});
        pairs.push_back({big, big + 1.0f});
        pairs.push_back({big, 0.5f});
        pairs.push_back({-0.5f, big});
        pairs.push_back({-big, big});
        pairs.push_back({big, -big + std::ldexp(1.0f, k - 23)});
    }
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(testing::Message() << a << " near " << b);
        const camera_angles::Wrap wrap = wrap_within_pi(a, b);
        EXPECT_LE(wrap.steps, step_budget);
        ASSERT_TRUE(std::isfinite(wrap.angle));
        // Within pi, or as near as the floats around b allow.
        const double slack = std::fabs(b) < camera_angles::stepped_limit
                                 ? 0.0
                                 : std::nextafter(std::fabs(b), std::numeric_limits<float>::infinity()) - std::fabs(b);
        EXPECT_LE(std::fabs(static_cast<double>(wrap.angle) - b), pi + slack);
    }
}

TEST(CameraAngles, AnglesThatAreNotFiniteStayAsTheyAre) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> pairs[] = {{inf, 0.0f}, {-inf, 1.0f}, {1.0f, inf}, {2.0f, -inf}, {3.0f, nan}};
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(testing::Message() << a << " near " << b);
        const camera_angles::Wrap wrap = wrap_within_pi(a, b);
        EXPECT_EQ(wrap.angle, a);
        EXPECT_EQ(wrap.steps, 0);
    }
    EXPECT_TRUE(std::isnan(wrap_within_pi(nan, 0.0f).angle));
}

}  // namespace
