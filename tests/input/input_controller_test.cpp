#include "input/input_controller.h"

#include <gtest/gtest.h>

#include "input_test_support.h"

namespace kvr {
namespace {

using script::idstring;
using test::Recorded;
using test::TestController;

TEST(InputController, DownPressedAndReleasedEdgesOverFrames) {
    TestController controller(2, 0);
    struct Frame {
        float value;
        bool down, pressed, released;
    };
    // Strictly above 0.7 is down; edges compare with the frame's start.
    const Frame frames[] = {
        {0.0f, false, false, false}, {1.0f, true, true, false},         {1.0f, true, false, false},
        {0.7f, false, false, true},  {0.7000001f, true, true, false},   {0.0f, false, false, true},
        {0.0f, false, false, false}, {std::nanf(""), false, false, false},
    };
    int n = 0;
    for (const Frame& frame : frames) {
        controller.frame({frame.value, 1.0f});
        const InputController::ButtonState& button = *controller.button_state(0);
        EXPECT_EQ(button.down, frame.down) << "frame " << n;
        EXPECT_EQ(button.pressed, frame.pressed) << "frame " << n;
        EXPECT_EQ(button.released, frame.released) << "frame " << n;
        std::vector<std::int32_t> down = {1};
        if (frame.down) down.insert(down.begin(), 0);
        EXPECT_EQ(controller.down_buttons(), down) << "frame " << n;
        EXPECT_EQ(controller.pressed_buttons().size(), (frame.pressed ? 1u : 0u) + (n == 0 ? 1u : 0u)) << n;
        EXPECT_EQ(controller.down_bits()[0], frame.down ? 3u : 2u);
        ++n;
    }

    // 1 -> 0 -> 1 within one frame reports no edge: the last call decides
    // against the state at the frame's start.
    controller.frame({1.0f, 1.0f});
    controller.clear_button_events();
    InputController::ButtonState& button = *controller.button_state(0);
    button.set_value(0.0f);
    EXPECT_TRUE(button.released);
    button.set_value(1.0f);
    EXPECT_FALSE(button.released);
    EXPECT_FALSE(button.pressed);
    EXPECT_EQ(button.previous_value, 1.0f);
}

TEST(InputController, BitSetsGrowPastThirtyTwoButtons) {
    TestController controller(40, 0);
    std::vector<float> values(40, 0.0f);
    values[35] = 1.0f;
    controller.frame(values);
    ASSERT_EQ(controller.down_bits().size(), 2u);
    EXPECT_EQ(controller.down_bits()[1], 1u << 3);
    EXPECT_TRUE(controller.any_button_down());
    controller.frame(std::vector<float>(40, 0.0f));
    EXPECT_FALSE(controller.any_button_down());
    EXPECT_EQ(controller.released_buttons(), std::vector<std::int32_t>{35});
}

TEST(InputController, DisablingReleasesOnceAndFreezes) {
    Recorded recorded;
    TestController controller(3, 1);
    controller.add_trigger(1, recorded.function(1), false);
    controller.frame({1.0f, 1.0f, 0.0f}, {{0.5f, 0.5f, 0.5f}});
    controller.set_enabled(false);
    EXPECT_EQ(controller.released_buttons(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_TRUE(controller.down_buttons().empty());
    EXPECT_FALSE(controller.any_button_down());
    EXPECT_EQ(controller.axis_state(0)->value.x, 0.0f);
    // No trigger scan on disabling, and none while disabled.
    controller.update();
    EXPECT_TRUE(controller.fired_triggers().empty());
    // Disabling again changes nothing: the releases stay visible.
    controller.set_enabled(false);
    EXPECT_EQ(controller.released_buttons().size(), 2u);
    controller.set_enabled(true);
    EXPECT_TRUE(controller.enabled());
}

TEST(InputController, TriggerIdsAreReusedLastFreedFirstAndRemovalMovesTheLast) {
    TestController controller(4, 0);
    Recorded recorded;
    EXPECT_EQ(controller.add_trigger(0, recorded.function(0)), 0);
    EXPECT_EQ(controller.add_trigger(1, recorded.function(1)), 1);
    EXPECT_EQ(controller.add_trigger(2, recorded.function(2)), 2);
    controller.remove_trigger(0);
    ASSERT_EQ(controller.triggers().size(), 2u);
    EXPECT_EQ(controller.triggers()[0].id, 2);
    EXPECT_EQ(controller.triggers()[1].id, 1);
    EXPECT_EQ(controller.add_trigger(3, recorded.function(3)), 0);
    controller.remove_trigger(2);
    controller.remove_trigger(1);
    controller.remove_trigger(1);  // twice: nothing
    controller.remove_trigger(-1);
    controller.remove_trigger(99);
    EXPECT_EQ(controller.triggers().size(), 1u);
    EXPECT_EQ(controller.add_trigger(0, recorded.function(4)), 1);
    EXPECT_EQ(controller.add_trigger(0, recorded.function(5)), 2);
    controller.clear_triggers();
    EXPECT_EQ(controller.add_trigger(0, recorded.function(6)), 0);
}

TEST(InputController, TriggersFireInTableOrderAndRunWithFiveArguments) {
    TestController controller(3, 0);
    Recorded recorded;
    controller.add_trigger(1, recorded.function(10));
    controller.add_trigger(1, recorded.function(11));
    controller.add_trigger(1, recorded.function(12), false);
    controller.add_trigger(-1, recorded.function(13));  // never fires
    controller.add_trigger(7, recorded.function(14));   // no such button
    controller.frame({0.0f, 1.0f, 0.0f});
    EXPECT_EQ(controller.fired_triggers(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_TRUE(recorded.calls().empty());  // queued, not run
    controller.run_triggers();
    EXPECT_EQ(recorded.calls(), (std::vector<std::string>{"10: 1 b1 -1 <InputController> 0",
                                                          "11: 1 b1 -1 <InputController> 1"}));
    EXPECT_TRUE(controller.fired_triggers().empty());
    controller.frame({0.0f, 0.0f, 0.0f});
    controller.run_triggers();
    EXPECT_EQ(recorded.calls().back(), "12: 1 b1 -1 <InputController> 2");
}

TEST(InputController, CallbacksMayChangeTheTableWhileQueuedCallsStillRun) {
    TestController controller(1, 0);
    Recorded recorded;
    controller.add_trigger(0, recorded.function(1));
    const std::int32_t second = controller.add_trigger(0, recorded.function(2));
    test::RecordingFunction::instance().on_call = [&](std::uint32_t id, script::ArgumentList&) {
        if (id == 1) controller.remove_trigger(second);
    };
    controller.frame({1.0f});
    controller.run_triggers();
    EXPECT_EQ(recorded.calls().size(), 2u);  // the removed one was queued already
    controller.frame({0.0f});
    controller.frame({1.0f});
    controller.run_triggers();
    EXPECT_EQ(recorded.calls().size(), 3u);

    // A trigger removed after it fired but before run_triggers is skipped.
    controller.frame({0.0f});
    controller.frame({1.0f});
    controller.remove_trigger(0);
    controller.run_triggers();
    EXPECT_EQ(recorded.calls().size(), 3u);
}

// Another controller's callback may remove a trigger that fired and add one
// that takes its id before this controller runs its triggers: the new
// trigger did not fire and is not called.
TEST(InputController, ATriggerThatTakesAFiredTriggersIdDidNotFire) {
    TestController controller(2, 0);
    Recorded recorded;
    const std::int32_t fired = controller.add_trigger(0, recorded.function(1));
    controller.frame({1.0f, 0.0f});
    controller.remove_trigger(fired);
    EXPECT_EQ(controller.add_trigger(1, recorded.function(2)), fired);
    controller.run_triggers();
    EXPECT_TRUE(recorded.calls().empty());
    // It fires for its own button afterwards.
    controller.frame({0.0f, 1.0f});
    controller.run_triggers();
    EXPECT_EQ(recorded.calls(), (std::vector<std::string>{"2: 1 b1 -1 <InputController> 0"}));
}

TEST(InputController, NamesBindOneWayAndSystemNamesComeFromThem) {
    TestController controller(6, 2);
    controller.set_control_name(controller.button_names(), 5, controller.button_name(3));
    EXPECT_EQ(controller.button_index(idstring("b3")), 5);
    EXPECT_EQ(controller.button_name(5), idstring("b3"));
    // Button 3 keeps the name in its own entry.
    EXPECT_EQ(controller.button_name(3), idstring("b3"));
    EXPECT_EQ(controller.button_index(idstring("b5")), -1);
    EXPECT_EQ(controller.button_index(idstring("nothing")), -1);
    EXPECT_EQ(controller.button_state_by_name(idstring("nothing")), nullptr);
    controller.set_control_name(controller.axis_names(), 9, idstring("far"));
    EXPECT_EQ(controller.axis_state_by_name(idstring("far")), nullptr);
    EXPECT_EQ(controller.axis_state_by_name(idstring("a1")), controller.axis_state(1));

    EXPECT_EQ(controller.system_axis_name(0, 1), "a0 y");
    EXPECT_EQ(controller.system_axis_name(7, 1), " y");
    EXPECT_EQ(controller.system_button_name(5), "b3");
    EXPECT_EQ(test::error_text([&] { controller.system_axis_name(0, 3); }),
              "[InputController] Axis component 3 is not 0, 1 or 2");
}

}  // namespace
}  // namespace kvr
