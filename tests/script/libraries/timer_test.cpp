#include "script/libraries/timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "script/binding_test_support.h"

namespace kvr {
namespace {

using script::ScriptValue;
using script::test::call;
using script::test::error_text;
using script::test::num;

// One child step under a parent step, for the settings of a child timer.
TEST(ChildTimer, StepsByMultiplierMaximumAndPause) {
    struct Case {
        const char* what;
        float multiplier;
        float max_step;
        bool paused;
        float parent_step;
        float expected;
    };
    const Case cases[] = {
        {"plain", 1.0f, ChildTimer::unlimited_step, false, 0.25f, 0.25f},
        {"doubled, limited", 2.0f, 0.05f, false, 0.04f, 0.05f},
        {"doubled, under the limit", 2.0f, 0.05f, false, 0.02f, 0.04f},
        {"paused", 2.0f, 0.05f, true, 0.04f, 0.0f},
        {"negative multiplier: no lower limit", -3.0f, 0.05f, false, 0.1f, -0.3f},
        {"zero multiplier", 0.0f, 0.05f, false, 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Timer root;
        ChildTimer child(&root);
        ChildTimer grandchild(&child);
        child.set_multiplier(c.multiplier);
        child.set_max_step(c.max_step);
        if (c.paused) child.pause();
        root.advance(c.parent_step);
        root.advance(c.parent_step);
        EXPECT_FLOAT_EQ(child.delta_time(), c.expected);
        EXPECT_FLOAT_EQ(child.time(), 2 * c.expected);
        // Children take the parent's step, so a paused parent holds them too.
        EXPECT_FLOAT_EQ(grandchild.delta_time(), c.expected);
        EXPECT_FLOAT_EQ(grandchild.time(), 2 * c.expected);
    }
}

TEST(ChildTimer, PlayAfterPauseTakesTheFullStepWithoutCatchingUp) {
    Timer root;
    ChildTimer child(&root);
    child.pause();
    root.advance(1.0f);
    child.play();
    root.advance(0.5f);
    EXPECT_FLOAT_EQ(child.time(), 0.5f);
    EXPECT_FLOAT_EQ(child.delta_time(), 0.5f);
}

TEST(ChildTimer, NaNStepPassesUnlimited) {
    Timer root;
    ChildTimer child(&root);
    child.set_max_step(0.1f);
    root.advance(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(child.delta_time()));
}

TEST(ChildTimer, JoiningAParentTakesItsStepAndTime) {
    Timer root;
    root.advance(3.0f);
    root.advance(0.5f);
    ChildTimer follower(&root);
    EXPECT_FLOAT_EQ(follower.time(), 3.5f);
    EXPECT_FLOAT_EQ(follower.delta_time(), 0.5f);
    ChildTimer own(&root, false);
    EXPECT_FLOAT_EQ(own.time(), 0.0f);
    EXPECT_FLOAT_EQ(own.delta_time(), 0.5f);
}

TEST(Timer, ResetZeroesFollowingDescendantsAndKeepsSteps) {
    Timer root;
    ChildTimer child(&root);
    ChildTimer grandchild(&child);
    ChildTimer own(&child, false);
    root.advance(2.0f);
    root.reset();
    EXPECT_EQ(root.time(), 0.0f);
    EXPECT_EQ(child.time(), 0.0f);
    EXPECT_EQ(grandchild.time(), 0.0f);
    EXPECT_FLOAT_EQ(own.time(), 2.0f);
    EXPECT_FLOAT_EQ(root.delta_time(), 2.0f);
    EXPECT_FLOAT_EQ(grandchild.delta_time(), 2.0f);
}

TEST(Timer, SettingTheSameParentAgainMovesTheChildLast) {
    Timer root;
    ChildTimer a(&root);
    ChildTimer b(&root);
    ASSERT_EQ(root.children(), (std::vector<ChildTimerBase*>{&a, &b}));
    a.set_parent(&root);
    EXPECT_EQ(root.children(), (std::vector<ChildTimerBase*>{&b, &a}));
    Timer other;
    b.set_parent(&other);
    EXPECT_EQ(root.children(), (std::vector<ChildTimerBase*>{&a}));
    EXPECT_EQ(other.children(), (std::vector<ChildTimerBase*>{&b}));
    EXPECT_EQ(b.parent(), &other);
}

TEST(Timer, DestroyingEitherEndKeepsTheTreeConsistent) {
    auto root = std::make_unique<Timer>();
    auto child = std::make_unique<ChildTimer>(root.get());
    ChildTimer grandchild(child.get());
    child.reset();  // leaves root's list
    EXPECT_TRUE(root->children().empty());
    EXPECT_EQ(grandchild.parent(), nullptr);
    root->advance(1.0f);

    ChildTimer orphan(root.get());
    root.reset();  // detaches, never leaves a dangling parent
    EXPECT_EQ(orphan.parent(), nullptr);
    orphan.set_parent(nullptr);
}

TEST(Timer, CopyingNeverCopiesTheChildList) {
    Timer a;
    Timer b;
    ChildTimer child_of_a(&a);
    ChildTimer child_of_b(&b);
    a.advance(2.0f);
    b = a;
    EXPECT_FLOAT_EQ(b.time(), 2.0f);
    EXPECT_EQ(b.children(), (std::vector<ChildTimerBase*>{&child_of_b}));
    EXPECT_EQ(a.children(), (std::vector<ChildTimerBase*>{&child_of_a}));

    // A child copied from another joins the other's parent, keeping its own
    // children.
    ChildTimer copy(&b);
    ChildTimer under_copy(&copy);
    child_of_a.set_multiplier(4.0f);
    child_of_a.pause();
    child_of_a.set_max_step(0.5f);
    copy = child_of_a;
    EXPECT_EQ(copy.parent(), &a);
    EXPECT_EQ(a.children(), (std::vector<ChildTimerBase*>{&child_of_a, &copy}));
    EXPECT_EQ(b.children(), (std::vector<ChildTimerBase*>{&child_of_b}));
    EXPECT_EQ(copy.children(), (std::vector<ChildTimerBase*>{&under_copy}));
    EXPECT_EQ(copy.multiplier(), 4.0f);
    EXPECT_TRUE(copy.is_paused());
    EXPECT_EQ(copy.max_step(), 0.5f);
}

TEST(Timer, ScriptMembers) {
    Timer root;
    ChildTimer child(&root);
    const ScriptValue timer = root.make_value();
    const ScriptValue value = child.make_value();
    EXPECT_EQ(timer.type_name(), "<Timer>");
    EXPECT_EQ(value.type_name(), "<ChildTimer>");

    call(value, "set_multiplier", {num(2)});
    call(value, "set_max_step", {num(0.75f)});
    root.advance(0.5f);
    EXPECT_FLOAT_EQ(call(value, "time").to_number(), 0.75f);
    EXPECT_FLOAT_EQ(call(value, "delta_time").to_number(), 0.75f);
    EXPECT_FLOAT_EQ(call(value, "multiplier").to_number(), 2.0f);
    EXPECT_FLOAT_EQ(call(value, "max_step").to_number(), 0.75f);
    call(value, "pause");
    EXPECT_TRUE(call(value, "is_paused").to_bool());
    call(value, "play");
    EXPECT_FALSE(child.is_paused());
    call(timer, "reset");
    EXPECT_EQ(child.time(), 0.0f);

    // Timer arguments: void is null, a child timer is a timer, others fail.
    EXPECT_EQ(script::to_native<Timer>(ScriptValue()), nullptr);
    EXPECT_EQ(script::to_native<Timer>(value), &child);
    EXPECT_EQ(error_text([&] { script::to_native<ChildTimer>(timer); }),
              "Value is not of type <ChildTimer> it is of type <Timer>");
    EXPECT_EQ(error_text([&] { script::to_native<Timer>(num(1)); }),
              "Value is not of type <Timer> it is of type <number>");
}

}  // namespace
}  // namespace kvr
