#include "effects/effect.h"

#include <gtest/gtest.h>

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
    };
    for (const Case& c : cases) {
        const Matrix4 m = normal_frame(c.normal);
        const auto row = [&m](int r) { return Vector3{m.m[r][0], m.m[r][1], m.m[r][2]}; };
        EXPECT_EQ(row(0), c.x) << c.normal.x << " " << c.normal.y << " " << c.normal.z;
        EXPECT_EQ(row(1), c.y);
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

}  // namespace
}  // namespace kvr::test
