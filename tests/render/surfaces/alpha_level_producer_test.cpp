#include "render/surfaces/alpha_level_producer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "animation/animation_clock.h"

namespace kvr::test {
namespace {

class AlphaLevels : public ::testing::Test {
protected:
    AlphaLevels() { clock.paused = true; }  // stands at time_offset
    void at(float time) {
        clock.time_offset = time;
        levels.update();
    }
    std::vector<float> written() {
        VertexLayout layout;
        std::int32_t count = 0;
        levels.geometry().vertex_layout(layout, count);
        std::vector<float> out(static_cast<std::size_t>(count) * 4);
        levels.geometry().write_vertices(out.data(), 0, count);
        return out;
    }

    AnimationClock clock;
    AlphaLevelProducer levels{&clock};
};

TEST_F(AlphaLevels, LevelFallsOnlyInsideTheFadeInWindow) {
    clock.time_offset = 10.0f;
    levels.add_decal(3, 5.0f, 1.0f, 2.0f, 0.25f);
    levels.add_decal(3, 5.0f, 0.0f, 0.0f, 0.5f);  // no window: full level throughout
    const float times[] = {10.5f, 11.0f, 12.0f, 12.5f, 13.0f, 14.9f};
    const float expected[] = {1.0f, 1.0f, 0.5f, 0.25f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i) {
        at(times[i]);
        SCOPED_TRACE(times[i]);
        EXPECT_FLOAT_EQ(levels.entries()[0].level, expected[i]);
        EXPECT_FLOAT_EQ(levels.entries()[1].level, 1.0f);
    }
    at(12.0f);
    const std::vector<float> stream = written();
    ASSERT_EQ(stream.size(), 24u);
    EXPECT_EQ((std::vector<float>(stream.begin(), stream.begin() + 4)), (std::vector<float>{0, 0, 0.25f, 0.5f}));
    EXPECT_EQ((std::vector<float>(stream.begin() + 12, stream.begin() + 16)), (std::vector<float>{0, 0, 0.5f, 1.0f}));
}

TEST_F(AlphaLevels, ShorterLivedEntriesLeaveFirstWhereverTheyStand) {
    levels.add_decal(6, 10.0f, 0.0f, 1.0f, 0.0f);
    levels.add_decal(3, 2.0f, 0.0f, 1.0f, 0.0f);
    levels.add_decal(9, 10.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(levels.total(), 18);
    at(2.0f);
    ASSERT_EQ(levels.entries().size(), 2u);
    EXPECT_EQ(levels.total(), 15);
    EXPECT_EQ(levels.entries()[1].vertex_count, 9);
    at(10.0f);
    EXPECT_EQ(levels.total(), 0);
    EXPECT_TRUE(written().empty());
}


// The level a decal starts with is (full - now) / (full - start): above 1
// while its window lies ahead, below 1 once the window has begun, and never
// other than a number, whatever finite times the definition gives.
TEST_F(AlphaLevels, TheFirstLevelIsTheWindowsShareStillAhead) {
    struct Case {
        float start_delay, fade_in, level;
    };
    const Case cases[] = {
        {1.0f, 2.0f, 1.5f},          // window ahead
        {-1.0f, 2.0f, 0.5f},         // window half gone
        {0.0f, 4.0f, 1.0f},          // window starts now
        {0.0f, 0.0f, 1.0f},          // no window
        {2.0f, -1.0f, 1.0f},         // a window that ends before it starts
        // Windows that end beyond the largest time start at full level.
        {FLT_MAX, FLT_MAX, 1.0f},
        {1e38f, FLT_MAX, 1.0f},
        {0.0f, FLT_MAX, 1.0f},
    };
    clock.time_offset = 10.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start_delay << " " << c.fade_in);
        levels.add_decal(3, FLT_MAX, c.start_delay, c.fade_in, 0.5f);
        const float level = levels.entries().back().level;
        EXPECT_TRUE(std::isfinite(level));
        EXPECT_FLOAT_EQ(level, c.level);
    }
    at(2e38f);  // inside the windows that end beyond the largest time
    ASSERT_EQ(levels.entries().size(), 8u);
    for (const AlphaLevelProducer::Entry& entry : levels.entries()) EXPECT_TRUE(std::isfinite(entry.level));
}

}  // namespace
}  // namespace kvr::test
