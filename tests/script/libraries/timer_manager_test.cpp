#include "script/libraries/timer_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "script/binding_test_support.h"
#include "script/combined_library.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;
using script::test::call;
using script::test::error_text;
using script::test::num;
using script::test::str;

// The injected clock counts microseconds.
std::int64_t fake_count = 0;
std::int64_t fake_clock() { return fake_count; }

class TimerManagerTest : public ::testing::Test {
protected:
    TimerManagerTest() {
        fake_count = 1'000'000;
        manager.clock.set_source(&fake_clock, 1'000'000);
    }

    // One frame of the application: the manager's step, then the frame
    // timer limited to 0.2 s.
    void frame(float seconds) {
        fake_count += std::llround(seconds * 1e6);
        manager.update();
        const float wall_step = manager.wall.delta_time();
        manager.main.advance(wall_step < 0.2f ? wall_step : 0.2f);
    }

    TimerManager manager;
};

TEST_F(TimerManagerTest, HalfSecondFrameAgainstTheSixTimers) {
    manager.game.set_multiplier(0.5f);
    frame(0.5f);
    EXPECT_EQ(manager.frame_number, 1);
    EXPECT_FLOAT_EQ(manager.wall.time(), 0.5f);
    EXPECT_FLOAT_EQ(manager.wall_running.time(), 0.5f);
    EXPECT_FLOAT_EQ(manager.game_animation.delta_time(), 0.1f);
    EXPECT_FLOAT_EQ(manager.main.delta_time(), 0.2f);
    EXPECT_FLOAT_EQ(manager.pausable.delta_time(), 0.2f);
    EXPECT_FLOAT_EQ(manager.game.delta_time(), 0.1f);

    // Pausing pausable holds game too; game_animation has its own flag.
    manager.pausable.pause();
    frame(0.05f);
    EXPECT_EQ(manager.game.delta_time(), 0.0f);
    EXPECT_FLOAT_EQ(manager.game_animation.delta_time(), 0.05f);
    manager.game_animation.pause();
    frame(0.05f);
    EXPECT_EQ(manager.game_animation.delta_time(), 0.0f);
    EXPECT_FLOAT_EQ(manager.wall.time(), 0.6f);

    // Resetting wall leaves wall_running alone.
    manager.wall.reset();
    EXPECT_EQ(manager.wall.time(), 0.0f);
    EXPECT_FLOAT_EQ(manager.wall_running.time(), 0.6f);
}

TEST_F(TimerManagerTest, TreeShapeAndTheProgramsManager) {
    EXPECT_EQ(manager.pausable.parent(), &manager.main);
    EXPECT_EQ(manager.game.parent(), &manager.pausable);
    EXPECT_EQ(manager.game_animation.parent(), &manager.wall);
    EXPECT_FLOAT_EQ(manager.game_animation.max_step(), 0.1f);
    EXPECT_EQ(&TimerManager::instance(), &TimerManager::instance());
}

TEST_F(TimerManagerTest, RampCases) {
    struct Case {
        const char* what;
        bool game;  // the game timer, else a named timer
        float start;
        float target;
        float duration;
        std::vector<float> steps;
        std::vector<float> multipliers;  // after each frame
    };
    const Case cases[] = {
        {"linear", false, 1.0f, 0.0f, 2.0f, {0.5f, 0.5f, 0.5f, 0.5f}, {0.75f, 0.5f, 0.25f, 0.0f}},
        {"past the end takes the target", false, 1.0f, 0.5f, 1.0f, {0.25f, 2.0f}, {0.875f, 0.5f}},
        {"other timers go all the way to 0", false, 1.0f, 0.0f, 1.0f, {0.98f, 0.98f}, {0.02f, 0.0f}},
        {"game below the floor jumps to a low end", true, 1.0f, 0.0f, 1.0f, {0.98f}, {0.0f}},
        {"game to 0.2 never meets the floor", true, 1.0f, 0.2f, 1.0f, {0.98f, 0.5f}, {0.216f, 0.2f}},
        {"game upwards is lifted to the floor", true, 0.02f, 1.0f, 10.0f, {0.01f, 0.01f}, {0.03f, 0.03097f}},
        {"zero duration does nothing", false, 1.0f, 0.0f, 0.0f, {0.5f}, {1.0f}},
        {"negative duration does nothing", false, 1.0f, 0.0f, -1.0f, {0.5f}, {1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimerManager m;
        fake_count = 0;
        m.clock.set_source(&fake_clock, 1'000'000);
        ChildTimer& timer = c.game ? m.game : m.make_timer(script::idstring("ramped"), &m.main);
        timer.set_multiplier(c.start);
        m.ramp_multiplier(&timer, c.target, c.duration, &m.wall);
        EXPECT_EQ(timer.multiplier(), c.start) << "nothing happens before the next update";
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            fake_count += std::llround(c.steps[i] * 1e6);
            m.update();
            EXPECT_NEAR(timer.multiplier(), c.multipliers[i], 1e-5) << "frame " << i;
        }
        // A finished ramp stays one update, then goes.
        const bool finished = c.duration <= 0.0f || c.multipliers.back() == c.target;
        m.update();
        m.update();
        EXPECT_EQ(m.ramp(&timer) == nullptr, finished);
    }
}

TEST_F(TimerManagerTest, SecondRampStartsFromTheFirstsMultiplier) {
    manager.ramp_multiplier(&manager.game, 0.5f, 1.0f, &manager.wall);
    frame(0.5f);
    ASSERT_FLOAT_EQ(manager.game.multiplier(), 0.75f);
    manager.ramp_multiplier(&manager.game, 1.0f, 1.0f, &manager.wall);
    frame(0.5f);
    EXPECT_FLOAT_EQ(manager.game.multiplier(), 0.875f);
}

TEST_F(TimerManagerTest, RampOnMainMeasuresThePreviousFrame) {
    manager.ramp_multiplier(&manager.game, 0.0f, 1.0f, &manager.main);
    frame(0.1f);
    EXPECT_EQ(manager.game.multiplier(), 1.0f);  // main had not stepped yet
    frame(0.1f);
    EXPECT_FLOAT_EQ(manager.game.multiplier(), 0.9f);
}

TEST_F(TimerManagerTest, RampsGoWithTheirTimerOrClock) {
    auto timer = std::make_unique<ChildTimer>(&manager.wall);
    auto clock = std::make_unique<ChildTimer>(&manager.wall);
    manager.ramp_multiplier(timer.get(), 0.0f, 1.0f, &manager.wall);
    manager.ramp_multiplier(&manager.game, 0.0f, 1.0f, clock.get());
    timer.reset();
    clock.reset();
    EXPECT_EQ(manager.ramp(&manager.game), nullptr);
    frame(0.5f);  // would reach freed timers
    EXPECT_EQ(manager.game.multiplier(), 1.0f);
}

TEST_F(TimerManagerTest, NamedTimers) {
    using script::idstring;
    EXPECT_EQ(manager.timer(idstring("game")), &manager.game);
    EXPECT_EQ(manager.timer(idstring("pausable")), &manager.pausable);
    EXPECT_EQ(manager.timer(idstring("game_animation")), &manager.game_animation);
    // A name of no timer is said, with the one meant when near.
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.timer(idstring("wall")), nullptr);
    EXPECT_EQ(manager.timer(idstring("gmae")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[TimerManager] No timer \"wall\"; the answer is void\n"
              "[TimerManager] No timer \"gmae\"; the answer is void (did you mean game?)\n");

    frame(0.5f);
    ChildTimer& wall = manager.make_timer(idstring("wall"), &manager.wall);
    EXPECT_EQ(manager.timer(idstring("wall")), &wall);
    EXPECT_FLOAT_EQ(wall.time(), 0.5f);
    ChildTimer& shadow = manager.make_timer(idstring("game"), &manager.wall);
    EXPECT_EQ(manager.timer(idstring("game")), &manager.game);
    EXPECT_NE(&shadow, &manager.game);

    // Making a name again re-initialises the same object under the new
    // parent; its children stay attached, its old script values go.
    ChildTimer& named = manager.make_timer(idstring("slow"), &manager.wall);
    ChildTimer under(&named);
    named.set_multiplier(0.5f);
    named.pause();
    const ScriptValue old_value = named.make_value();
    frame(0.2f);
    ChildTimer& again = manager.make_timer(idstring("slow"), &manager.main);
    EXPECT_EQ(&again, &named);
    EXPECT_EQ(named.parent(), &manager.main);
    EXPECT_EQ(manager.main.children().back(), &named);
    EXPECT_EQ(named.multiplier(), 1.0f);
    EXPECT_FALSE(named.is_paused());
    EXPECT_FLOAT_EQ(named.time(), manager.main.time());
    EXPECT_FLOAT_EQ(named.delta_time(), manager.main.delta_time());
    EXPECT_EQ(old_value.type_name(), "<destroyed c++class>");
    EXPECT_EQ(under.parent(), &named);
    EXPECT_EQ(named.children(), (std::vector<ChildTimerBase*>{&under}));
    EXPECT_FLOAT_EQ(under.time(), named.time());
}

// A named timer made again under itself or a timer below it would close a
// loop that every reset and step walks without end: refused, the timer kept.
TEST_F(TimerManagerTest, MakeTimerRefusesALoop) {
    using script::idstring;
    ChildTimer& named = manager.make_timer(idstring("loop"), &manager.game);
    ChildTimer below(&named);
    ChildTimer further(&below);
    for (Timer* parent : {static_cast<Timer*>(&named), static_cast<Timer*>(&further)}) {
        EXPECT_EQ(error_text([&] { manager.make_timer(idstring("loop"), parent); }),
                  "[TimerManager] make_timer: the timer loop cannot follow itself or a timer below it");
        EXPECT_EQ(named.parent(), &manager.game);
        EXPECT_EQ(named.children(), (std::vector<ChildTimerBase*>{&below}));
    }
    manager.game.reset();
    frame(0.1f);
    EXPECT_FLOAT_EQ(further.time(), manager.game.time());
}

// Every step walks a chain of timers once per timer: a chain is refused
// past max_timer_chain timers, the timers below a named one counted when it
// is made again under another parent.
TEST_F(TimerManagerTest, MakeTimerRefusesChainsPastTheLimit) {
    using script::idstring;
    // main, pausable and game stand above.
    Timer* parent = &manager.game;
    for (int n = 4; n <= TimerManager::max_timer_chain; ++n)
        parent = &manager.make_timer(idstring("chain" + std::to_string(n)), parent);
    EXPECT_EQ(error_text([&] { manager.make_timer(idstring("one_more"), parent); }),
              "[TimerManager] make_timer: the timer one_more would make a chain of more than 64 timers");
    EXPECT_EQ(manager.timer(idstring("one_more")), nullptr);
    // chain4 and the 60 below it move under pausable, a level higher: one
    // more fits below them, and then they no longer fit under game.
    ChildTimer& top = *manager.timer(idstring("chain4"));
    EXPECT_NO_THROW(manager.make_timer(idstring("chain4"), &manager.pausable));
    EXPECT_EQ(top.parent(), &manager.pausable);
    ChildTimer& last = manager.make_timer(idstring("one_more"), parent);
    EXPECT_EQ(error_text([&] { manager.make_timer(idstring("chain4"), &manager.game); }),
              "[TimerManager] make_timer: the timer chain4 would make a chain of more than 64 timers");
    EXPECT_EQ(top.parent(), &manager.pausable);
    frame(0.1f);
    EXPECT_FLOAT_EQ(last.time(), manager.pausable.time());
}

TEST_F(TimerManagerTest, ScriptLibrary) {
    script::CombinedLibrary global;
    global.add_library("TimerManager", &manager);
    const ScriptValue library = global.get_member(script::idstring("TimerManager"));
    EXPECT_EQ(library.type_name(), "<TimerManager>");

    const struct {
        const char* name;
        Timer* timer;
    } timers[] = {{"game", &manager.game}, {"pausable", &manager.pausable},
                  {"wall", &manager.wall}, {"wall_running", &manager.wall_running},
                  {"main", &manager.main}, {"game_animation", &manager.game_animation}};
    for (const auto& t : timers) {
        EXPECT_EQ(script::to_native<Timer>(call(library, t.name)), t.timer) << t.name;
    }
    EXPECT_TRUE(call(library, "timer", {str("nothing")}).is_void());

    const ScriptValue made = call(library, "make_timer", {str("bullet_time"), call(library, "game")});
    EXPECT_EQ(made.type_name(), "<ChildTimer>");
    EXPECT_EQ(script::to_native<ChildTimer>(made)->parent(), &manager.game);
    EXPECT_EQ(script::to_native<ChildTimer>(call(library, "timer", {str("bullet_time")})),
              script::to_native<ChildTimer>(made));

    call(library, "ramp_multiplier", {made, num(0), num(1), call(library, "wall")});
    frame(0.5f);
    EXPECT_FLOAT_EQ(call(made, "multiplier").to_number(), 0.5f);

    // Void timers are refused, wrong kinds fail the conversion.
    EXPECT_EQ(error_text([&] {
                  call(library, "make_timer", {str("x"), ScriptValue()});
              }),
              "[TimerManager] make_timer needs a parent timer, not void");
    EXPECT_EQ(error_text([&] {
                  call(library, "ramp_multiplier", {ScriptValue(), num(0), num(1), made});
              }),
              "[TimerManager] ramp_multiplier needs a timer and a clock timer, not void");
    EXPECT_EQ(error_text([&] {
                  call(library, "ramp_multiplier", {made, num(0), num(1), ScriptValue()});
              }),
              "[TimerManager] ramp_multiplier needs a timer and a clock timer, not void");
    EXPECT_EQ(error_text([&] {
                  call(library, "ramp_multiplier", {call(library, "wall"), num(0), num(1), made});
              }),
              "Value is not of type <ChildTimer> it is of type <Timer> (TimerManager.ramp_multiplier: "
              "argument 1, a ChildTimer)");
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.timer(script::idstring("x")), nullptr);
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace kvr
