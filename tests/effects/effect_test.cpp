#include "effects/effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effect_test_support.h"

namespace kvr::test {
namespace {

using EffectClasses::EffectInstance;

TEST(NormalFrame, TheNormalIsTheZRowAndTheOtherRowsComeFromTheWorldAxes) {
    struct Case {
        Vector3 normal;
        Vector3 x, y;
    };
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        // Steeper than 45 degrees from the xy plane: y from the cross with x.
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        // The normal stays as given, not normalised.
        {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}},
        // Exactly 45 degrees is not steeper: x from the cross with z.
        {{0, 0.70710677f, 0.70710677f}, {1, 0, 0}, {0, -0.70710677f, 0.70710677f}},
    };
    for (const Case& c : cases) {
        const Matrix4 m = normal_frame(c.normal);
        const auto row = [&m](int r) { return Vector3{m.m[r][0], m.m[r][1], m.m[r][2]}; };
        const std::string at = std::to_string(c.normal.x) + " " + std::to_string(c.normal.y) + " " +
                               std::to_string(c.normal.z);
        const auto near = [](const Vector3& a, const Vector3& b) {
            return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
        };
        EXPECT_TRUE(near(row(0), c.x)) << at;
        EXPECT_TRUE(near(row(1), c.y)) << at;
        EXPECT_EQ(row(2), c.normal);
        EXPECT_EQ(m.m[3][3], 1.0f);
    }
}

class Idle final : public EffectInstance {
public:
    using EffectInstance::EffectInstance;
    void render(RenderDevice*) override {}
    void update() override {}
    bool is_alive() override { return true; }
    void release() override {}
};

TEST(EffectClock, PauseHoldsResumeRunsAndResetStartsFromZero) {
    Timer timer;
    Idle instance(&timer);
    instance.restart_clock(&timer, 0.5f);
    timer.advance(1.0f);
    EXPECT_FLOAT_EQ(instance.time(), 1.5f);
    instance.pause();
    timer.advance(1.0f);
    EXPECT_FLOAT_EQ(instance.time(), 1.5f);
    instance.reset();
    EXPECT_TRUE(instance.clock.paused) << "reset keeps the pause";
    EXPECT_EQ(instance.time(), 0.0f);
    EXPECT_FALSE(instance.resume());
    timer.advance(0.25f);
    EXPECT_FLOAT_EQ(instance.time(), 0.25f);
}

// A clock at its end folds the end time, not the time past it, into what a
// pause keeps.
TEST(EffectClock, PauseAtTheEndKeepsTheEndTime) {
    Timer timer;
    Idle instance(&timer);
    instance.restart_clock(&timer, 0.0f);
    instance.clock.end_time = 1.0f;
    instance.clock.end_enabled = true;
    timer.advance(3.0f);
    EXPECT_FLOAT_EQ(instance.time(), 1.0f);
    instance.pause();
    EXPECT_FLOAT_EQ(instance.time(), 1.0f);
    EXPECT_FALSE(instance.resume());
    timer.advance(0.5f);
    EXPECT_FLOAT_EQ(instance.time(), 1.5f);
}

}  // namespace
}  // namespace kvr::test
