#include "input/win32_game_controller.h"

#include <gtest/gtest.h>

#include <limits>

#include "input_test_support.h"

namespace kvr {
namespace {

using platform::DeviceRead;
using script::ScriptValue;
using script::idstring;
using test::call;
using test::error_text;
using test::FakeInputDevices;
using test::num;
using test::str;

// A pad with x, y, rx, ry, one hat and ten buttons, already acquired.
struct PadFixture : ::testing::Test {
    PadFixture() : pad(devices.add_pad("Pad")) {}
    Win32GameController& make() {
        controller = std::make_unique<Win32GameController>(devices, devices.enumerate_game_controllers()[0]);
        controller->update();  // the first read acquires
        return *controller;
    }
    Vector3 read(std::int32_t x, std::int32_t y) {
        pad.state.x = x;
        pad.state.y = y;
        controller->update();
        return controller->axis_state(0)->value;
    }
    FakeInputDevices devices;
    test::FakePad& pad;
    std::unique_ptr<Win32GameController> controller;
};

TEST_F(PadFixture, AxesAndButtonsFollowWhatTheDeviceHas) {
    Win32GameController& c = make();
    ASSERT_EQ(c.num_axes(), 3);
    EXPECT_EQ(c.axis_index(idstring("direction")), 0);
    EXPECT_EQ(c.axis_index(idstring("rotation")), 1);
    EXPECT_EQ(c.axis_index(idstring("pov 0")), 2);
    EXPECT_EQ(c.num_buttons(), 10);
    EXPECT_EQ(c.button_index(idstring("9")), 9);
    EXPECT_EQ(devices.pads[0]->device.acquires, 1);  // by the first update, not by construction
    EXPECT_EQ(devices.pads[0]->device.cooperative_level, 0u);

    // Buttons the device does not report are unnamed and read 0.
    test::FakePad& gappy = devices.add_pad("Gappy", 0);
    gappy.device.objects = {platform::joystick_button_offset + 2, 24, 232};
    Win32GameController sparse(devices, devices.enumerate_game_controllers()[1]);
    EXPECT_EQ(sparse.num_buttons(), 3);
    EXPECT_EQ(sparse.button_name(0), idstring());
    EXPECT_EQ(sparse.axis_index(idstring("slider")), 0);
    EXPECT_EQ(sparse.axis_index(idstring("acceleration slider")), 1);
}

TEST_F(PadFixture, DeadZoneAndNormalisation) {
    Win32GameController& c = make();
    const ScriptValue value = c.make_value();
    call(value, "set_axis_range", {str("direction"), num(0), num(-1), num(1), ScriptValue::from_bool(false)});
    struct Case {
        float normalised;
        float expected;
    };
    // Raw values on -1..1 are the normalised values themselves... as
    // integers they can only be -1, 0, 1, so use a wider frozen range.
    call(value, "set_axis_range", {str("direction"), num(0), num(-100), num(100), ScriptValue::from_bool(false)});
    const Case cases[] = {{5, 0.0f}, {55, 0.5f}, {-55, -0.5f}, {100, 1.0f}, {-100, -1.0f}, {0, 0.0f}};
    for (const Case& c2 : cases)
        EXPECT_NEAR(read(static_cast<std::int32_t>(c2.normalised), 0).x, c2.expected, 1e-6f) << c2.normalised;
    // Outside a frozen range: beyond -1..1.
    EXPECT_GT(read(300, 0).x, 1.0f);
    // Equal minimum and maximum read 0.
    call(value, "set_axis_range", {num(0), num(0), num(7), num(7), ScriptValue::from_bool(false)});
    EXPECT_EQ(read(9, 0).x, 0.0f);
}

TEST_F(PadFixture, DefaultRangesAutoRangeAndComponentTwo) {
    Win32GameController& c = make();
    const ScriptValue value = c.make_value();
    EXPECT_EQ(call(value, "axis_min", {str("direction"), num(0)}).to_number(), 0.0f);
    EXPECT_EQ(call(value, "axis_max", {str("direction"), num(0)}).to_number(), 65535.0f);
    EXPECT_EQ(call(value, "axis_min", {str("pov 0"), num(1)}).to_number(), -1.0f);
    EXPECT_EQ(call(value, "axis_max", {num(2), num(1)}).to_number(), 1.0f);

    Vector3 centred = read(32768, 32767);
    EXPECT_EQ(centred.x, 0.0f);
    EXPECT_EQ(centred.y, 0.0f);
    Vector3 corner = read(65535, 0);
    EXPECT_EQ(corner.x, 1.0f);
    EXPECT_EQ(corner.y, -1.0f);
    EXPECT_EQ(corner.z, corner.y);  // a vector repeats its second value
    // Auto-range widens for good.
    read(-65535, 0);
    EXPECT_EQ(call(value, "axis_min", {str("direction"), num(0)}).to_number(), -65535.0f);
    EXPECT_NEAR(read(0, 0).x, 0.0f, 1e-6f);
}

TEST_F(PadFixture, HatsPointTheirWay) {
    make();
    struct Case {
        std::uint32_t angle;
        float x, y;
    };
    const Case cases[] = {{0xFFFFFFFFu, 0, 0}, {0, 0, -1}, {9000, 1, 0}, {18000, 0, 1}, {27000, -1, 0}, {0x1FFFF, 0, 0}};
    for (const Case& c : cases) {
        pad.state.pov[0] = c.angle;
        controller->update();
        const Vector3 hat = controller->axis_state(2)->value;
        EXPECT_NEAR(hat.x, c.x, 1e-5f) << c.angle;
        EXPECT_NEAR(hat.y, c.y, 1e-5f) << c.angle;
        EXPECT_EQ(hat.z, 0.0f);
    }
}

TEST_F(PadFixture, ScriptErrorsForAxesAndComponentsItDoesNotHave) {
    Win32GameController& c = make();
    const ScriptValue value = c.make_value();
    EXPECT_EQ(error_text([&] { call(value, "axis_min", {str("slider"), num(0)}); }),
              "[InputController] No such axis on \"Pad\" (in Win32GameController.axis_min)");
    EXPECT_NE(error_text([&] { call(value, "axis_max", {num(3), num(0)}); }), "no error");
    EXPECT_EQ(error_text([&] { call(value, "set_axis_range", {num(0), num(3), num(0), num(1), num(0)}); }),
              "[InputController] Axis component 3 is not 0, 1 or 2 (in Win32GameController.set_axis_range)");
    EXPECT_EQ(error_text([&] { call(value, "axis_min", {ScriptValue::from_bool(true), num(0)}); }),
              "Unexpected type in variant call. A number is wanted, not a boolean (in Win32GameController.axis_min)");
    EXPECT_NE(error_text([&] { c.system_axis_name(5, 0); }), "no error");
    devices.pads[0]->device.object_names[16] = "Y Rotation";
    EXPECT_EQ(c.system_axis_name(1, 1), "Y Rotation");
    EXPECT_EQ(c.system_button_name(200), "");
}

// A rumble drives the motors its side names; one whose amplitude is no
// number (a script's) drives none, and stopping stops both.
TEST_F(PadFixture, RumbleRunsTheMotorsOfItsSide) {
    Win32GameController& c = make();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    c.rumble(1, 0.5f, 0.25f);
    c.rumble(2, 0.75f, 1.0f);
    c.rumble(1, nan, 1.0f);
    c.rumble(3, 0.5f, nan);
    c.rumble(4, 0.5f, 1.0f);
    c.stop_rumble(3);
    ASSERT_EQ(pad.rumbles.size(), 3u);
    EXPECT_EQ(pad.rumbles[0].low, 0.5f);
    EXPECT_EQ(pad.rumbles[0].high, 0.0f);
    EXPECT_EQ(pad.rumbles[0].milliseconds, 250u);
    EXPECT_EQ(pad.rumbles[1].low, 0.0f);
    EXPECT_EQ(pad.rumbles[1].high, 0.75f);
    EXPECT_EQ(pad.rumbles[2].low, 0.0f);
    EXPECT_EQ(pad.rumbles[2].high, 0.0f);
    EXPECT_EQ(pad.rumbles[2].milliseconds, 0u);
}

TEST_F(PadFixture, AnUnpluggedPadAnswersReleasedAndZeroUntilItIsBack) {
    Win32GameController& c = make();
    test::Recorded recorded;
    c.add_release_trigger(3, recorded.function(1));
    pad.state.buttons[3] = 0x80;
    read(65535, 65535);
    EXPECT_TRUE(c.button_state(3)->down);
    devices.pads[0]->device.result = DeviceRead::gone;
    c.update();
    EXPECT_FALSE(c.button_state(3)->down);
    EXPECT_EQ(c.released_buttons(), std::vector<std::int32_t>{3});
    EXPECT_EQ(c.axis_state(0)->value.x, 0.0f);
    EXPECT_EQ(c.fired_triggers().size(), 1u);
    c.update();
    EXPECT_TRUE(c.released_buttons().empty());
    devices.pads[0]->device.result = DeviceRead::ok;
    EXPECT_EQ(read(65535, 32768).x, 1.0f);
    EXPECT_TRUE(c.button_state(3)->down);
}

}  // namespace
}  // namespace kvr
