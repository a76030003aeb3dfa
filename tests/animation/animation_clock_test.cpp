#include "animation/animation_clock.h"

#include <gtest/gtest.h>

#include <limits>

#include "script/libraries/timer_manager.h"

namespace kvr {
namespace {

TEST(AnimationClock, ReadsItsTimerWithOffsetSpeedPauseAndEnd) {
    Timer timer;
    timer.advance(10.0f);
    AnimationClock clock{&timer};
    EXPECT_FLOAT_EQ(clock.time(), 10.0f);  // a default clock reads the timer

    clock = AnimationClock{&timer, 4.0f, 1.0f, 2.0f};
    EXPECT_FLOAT_EQ(clock.time(), 13.0f);  // (10 - 4) * 2 + 1
    clock.end_enabled = true;
    clock.end_time = 12.0f;
    EXPECT_TRUE(clock.at_end());
    EXPECT_FLOAT_EQ(clock.time(), 12.0f);
    clock.paused = true;
    EXPECT_FLOAT_EQ(clock.time(), 1.0f);

    // Backwards the end holds even when it is not enabled.
    clock = AnimationClock{&timer, 0.0f, 5.0f, -1.0f};
    clock.end_time = -10.0f;
    EXPECT_FLOAT_EQ(clock.time(), -5.0f);  // (10 - 0) * -1 + 5
    clock.end_time = -2.0f;
    EXPECT_TRUE(clock.at_end());
    EXPECT_FLOAT_EQ(clock.time(), -2.0f);
}

// Speed 2, start 10, offset 1, with and without an end at 3, over a timer
// stepped forward.
TEST(AnimationClock, FollowsItsTimerStepByStep) {
    Timer timer;
    AnimationClock clock{&timer, 10.0f, 1.0f, 2.0f};
    AnimationClock ending = clock;
    ending.end_enabled = true;
    ending.end_time = 3.0f;

    const float steps[][3] = {
        // timer, time, time with the end
        {10.0f, 1.0f, 1.0f},
        {10.5f, 2.0f, 2.0f},
        {11.0f, 3.0f, 3.0f},
        {12.0f, 5.0f, 3.0f},
    };
    for (const auto& step : steps) {
        timer.advance(step[0] - timer.time());
        EXPECT_FLOAT_EQ(clock.time(), step[1]) << "timer " << step[0];
        EXPECT_FLOAT_EQ(ending.time(), step[2]) << "timer " << step[0];
    }
    clock.paused = true;
    EXPECT_FLOAT_EQ(clock.time(), 1.0f);
}

// A script's largest speeds: the time saturates at the float range instead
// of running to infinity, and turning back from there is no NaN.
TEST(AnimationClock, TheLargestSpeedsSaturate) {
    const float big = std::numeric_limits<float>::max();
    Timer timer;
    AnimationClock clock{&timer};
    clock.play(big);
    timer.advance(2.0f);
    EXPECT_EQ(clock.time(), big);
    clock.play(-big);
    EXPECT_EQ(clock.time(), big) << "playing on from where it was";
    timer.advance(2.0f);
    EXPECT_EQ(clock.time(), 0.0f) << "backwards it stops at its end value";
    clock.end_time = -big;
    EXPECT_EQ(clock.time(), -big);
}

// Speed -1 without an end: the end value 0 still stops it.
TEST(AnimationClock, RunningBackwardsStopsAtTheEndValueWithoutAnEnd) {
    Timer timer;
    AnimationClock clock{&timer, 0.0f, 1.0f, -1.0f};
    timer.advance(0.25f);
    EXPECT_FLOAT_EQ(clock.time(), 0.75f);
    EXPECT_FALSE(clock.at_end());
    timer.advance(0.75f);
    EXPECT_TRUE(clock.at_end());
    EXPECT_FLOAT_EQ(clock.time(), 0.0f);
    timer.advance(5.0f);
    EXPECT_FLOAT_EQ(clock.time(), 0.0f);
}

TEST(AnimationClock, RebaseKeepsTimeContinuousAcrossAChangeOfSpeed) {
    Timer timer;
    timer.advance(4.0f);
    AnimationClock clock{&timer};
    EXPECT_FLOAT_EQ(clock.time(), 4.0f);
    clock.rebase();
    clock.speed = 0.5f;
    EXPECT_FLOAT_EQ(clock.time(), 4.0f);
    timer.advance(2.0f);
    EXPECT_FLOAT_EQ(clock.time(), 5.0f);

    clock.rebase();
    clock.paused = true;
    timer.advance(3.0f);
    EXPECT_FLOAT_EQ(clock.time(), 5.0f);
}

TEST(AnimationClock, DefaultClocksRunOnTheTimerManagersTimers) {
    AnimationClock* const animation = AnimationClock::default_clock();
    ASSERT_NE(animation, nullptr);
    ASSERT_NE(default_game_clock, nullptr);
    EXPECT_EQ(animation, default_animation_clock);
    EXPECT_EQ(default_game_clock->timer, &TimerManager::instance().game);
    EXPECT_EQ(animation->timer, &TimerManager::instance().game_animation);
    EXPECT_FLOAT_EQ(animation->speed, 1.0f);
    EXPECT_FALSE(animation->paused || animation->end_enabled);

    AnimationClock::create_defaults();
    EXPECT_EQ(default_animation_clock, animation) << "clocks handed out stay valid";
}

}  // namespace
}  // namespace kvr
