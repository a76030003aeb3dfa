#include "input/win32_mouse.h"

#include <gtest/gtest.h>

#include "input_test_support.h"

namespace kvr {
namespace {

using platform::DeviceRead;
using script::ScriptValue;
using test::call;
using test::FakeInputDevices;
using test::num;

// A mouse over fake devices, updated one frame at a time.
struct MouseFixture : ::testing::Test {
    FakeInputDevices devices;
    Win32Mouse mouse{devices};

    Vector3 frame(std::int32_t x, std::int32_t y = 0, std::int32_t z = 0) {
        devices.mouse_state.x = x;
        devices.mouse_state.y = y;
        devices.mouse_state.z = z;
        mouse.update();
        return mouse.axis_state(0)->value;
    }
};

TEST_F(MouseFixture, SmallMotionIsSmoothedAndDecaysToZero) {
    const float expected[] = {0.2f, 0.12f, 0.056f, 0.0048f, 0.0f};
    EXPECT_NEAR(frame(1).x, expected[0], 1e-6f);
    for (int i = 1; i < 5; ++i) EXPECT_NEAR(frame(0).x, expected[i], 1e-6f) << i;
    EXPECT_EQ(frame(0).x, 0.0f);
    // Downwards (negative) decays the same way.
    EXPECT_NEAR(frame(0, -1).y, -0.2f, 1e-6f);
    EXPECT_NEAR(frame(0).y, -0.12f, 1e-6f);
}

TEST_F(MouseFixture, LargeMotionPassesAndScaleMultiplies) {
    EXPECT_EQ(frame(3).x, 3.0f);
    const ScriptValue value = mouse.make_value();
    call(value, "set_scale", {ScriptValue::from_vector3({2.0f, 2.0f, 1.0f})});
    EXPECT_EQ(call(value, "scale").to_vector3().x, 2.0f);
    EXPECT_EQ(frame(3).x, 6.0f);
    // Smoothing off: every motion passes and rest gives 0.
    call(value, "set_smoothing", {num(0), num(0.2f)});
    EXPECT_EQ(frame(1).x, 2.0f);
    EXPECT_EQ(frame(0).x, 0.0f);
}

TEST_F(MouseFixture, WheelPressesWithoutReleasesAndButtonsFollowTheirBytes) {
    Vector3 axis = frame(0, 0, 240);
    EXPECT_EQ(axis.z, 240.0f);
    EXPECT_EQ(mouse.button_state(Win32Mouse::wheel_up)->value, 1.0f);
    EXPECT_EQ(mouse.pressed_buttons(), std::vector<std::int32_t>{8});
    axis = frame(0);
    EXPECT_EQ(axis.z, 0.0f);
    EXPECT_EQ(mouse.button_state(Win32Mouse::wheel_up)->value, 0.0f);
    EXPECT_TRUE(mouse.released_buttons().empty());
    frame(0, 0, -120);
    EXPECT_EQ(mouse.pressed_buttons(), std::vector<std::int32_t>{9});
    EXPECT_EQ(mouse.button_index(script::idstring("mouse wheel down")), 9);

    devices.mouse_state.buttons[2] = 0x80;
    frame(0);
    EXPECT_EQ(mouse.pressed_buttons(), std::vector<std::int32_t>{2});
    EXPECT_EQ(mouse.button_index(script::idstring("2")), 2);
}

TEST_F(MouseFixture, InTheBackgroundTheMouseKeepsItsValuesAndFiresNothing) {
    test::Recorded recorded;
    mouse.add_trigger(0, recorded.function(1));
    EXPECT_EQ(devices.mouse.cooperative_level, platform::cooperative_exclusive | platform::cooperative_foreground);
    frame(3);
    devices.mouse.result = DeviceRead::not_acquired;
    devices.mouse_state.buttons[0] = 0x80;
    const int acquires = devices.mouse.acquires;
    EXPECT_EQ(frame(1).x, 3.0f);
    EXPECT_EQ(devices.mouse.acquires, acquires + 1);
    EXPECT_TRUE(mouse.fired_triggers().empty());
    devices.mouse.result = DeviceRead::ok;
    frame(0);
    EXPECT_EQ(mouse.fired_triggers().size(), 1u);
}

TEST_F(MouseFixture, SystemNames) {
    devices.mouse.object_names[platform::mouse_button_offset] = "Left";
    devices.mouse.object_names[4] = "Y-axis";
    EXPECT_EQ(mouse.system_button_name(0), "Left");
    EXPECT_EQ(mouse.system_button_name(8), "");
    EXPECT_EQ(mouse.system_axis_name(0, 1), "Y-axis");
    EXPECT_EQ(mouse.system_axis_name(0, 2), "");
    EXPECT_EQ(mouse.type(), "win32_mouse");
    EXPECT_EQ(mouse.name(), "Fake Mouse");
}

}  // namespace
}  // namespace kvr
