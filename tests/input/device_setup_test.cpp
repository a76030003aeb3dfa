// Device set-up: the list the input system starts with and the emulated
// pad in slot 0.
#include <gtest/gtest.h>

#include "input/input.h"
#include "input/virtual_controller.h"
#include "input_test_support.h"

namespace kvr {
namespace {

using script::idstring;
using test::FakeInput;

std::string types(const Input& input) {
    std::string text;
    for (int i = 0; i < input.num_controllers(); ++i) text += input.controller(i)->type() + " ";
    return text;
}

TEST(DeviceSetup, ZeroOneAndTwoPads) {
    {
        FakeInput fake;
        Input& input = fake.start();
        EXPECT_EQ(types(input), "virtual empty empty empty win32_keyboard win32_mouse ");
        EXPECT_EQ(input.controller(0)->name(), "Emulated Xbox Controller");
        EXPECT_EQ(input.controller(5), input.mouse());
        // Over the keyboard: its connections read the keyboard.
        EXPECT_TRUE(input.controller(0)->reads_from(input.keyboard()));
    }
    {
        FakeInput fake;
        fake.devices.add_pad("XBCD XBox Gamepad", 12);
        Input& input = fake.start();
        EXPECT_EQ(types(input), "virtual empty empty empty win32_keyboard win32_mouse win32_game_controller ");
        EXPECT_TRUE(input.controller(0)->reads_from(input.controller(6)));
        EXPECT_FALSE(input.controller(0)->reads_from(input.keyboard()));
    }
    {
        // Only the last pad found is compared.
        FakeInput fake;
        fake.devices.add_pad("XBCD XBox Gamepad");
        fake.devices.add_pad("Other Pad");
        Input& input = fake.start();
        EXPECT_EQ(input.num_controllers(), 8);
        EXPECT_EQ(input.controller(7)->name(), "Other Pad");
        EXPECT_TRUE(input.controller(0)->reads_from(input.keyboard()));
    }
    for (const char* near_miss : {"XBCD XBox Gamepad 2", "xbcd xbox gamepad"}) {
        FakeInput fake;
        fake.devices.add_pad(near_miss);
        Input& input = fake.start();
        EXPECT_TRUE(input.controller(0)->reads_from(input.keyboard())) << near_miss;
    }
}

TEST(DeviceSetup, KeyboardEmulation) {
    FakeInput fake;
    Input& input = fake.start();
    InputController& pad = *input.controller(0);
    EXPECT_EQ(pad.axis_index(idstring("left")), 0);
    EXPECT_EQ(pad.axis_index(idstring("right")), 1);
    EXPECT_EQ(pad.axis_index(idstring("digital")), 2);
    const char* const buttons[] = {"a",     "b",           "x",         "y",          "black", "white",
                                   "left_trigger", "right_trigger", "start", "back", "left_stick", "right_stick"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(pad.button_index(idstring(buttons[i])), i) << buttons[i];

    struct Case {
        std::vector<const char*> keys;
        Vector3 left;
        Vector3 digital;
    };
    const Case cases[] = {
        {{"w"}, {0, 1, 0}, {}},
        {{"s"}, {0, -1, 0}, {}},
        {{"w", "s"}, {0, 1, 0}, {}},  // the "w" row comes first
        {{"a", "d"}, {-1, 0, 0}, {}},
        {{"up", "right"}, {}, {1, 1, 0}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        fake.devices.keys = platform::KeyboardState();
        for (const char* key : c.keys) fake.devices.press(key);
        // The pad comes first in the list: it sees its sources' state of
        // the frame before.
        input.update();
        input.update();
        const Vector3 left = pad.axis_state(0)->value;
        const Vector3 digital = pad.axis_state(2)->value;
        EXPECT_EQ(left.x, c.left.x);
        EXPECT_EQ(left.y, c.left.y);
        EXPECT_EQ(digital.x, c.digital.x);
        EXPECT_EQ(digital.y, c.digital.y);
    }
    fake.devices.press("insert");
    fake.devices.press("num 2");
    input.update();
    input.update();
    EXPECT_EQ(pad.button_state(0)->value, 1.0f);
    EXPECT_EQ(pad.button_state(11)->value, 1.0f);
    EXPECT_EQ(pad.pressed_buttons(), (std::vector<std::int32_t>{0, 11}));
    fake.devices.keys = platform::KeyboardState();
    input.update();
    EXPECT_EQ(pad.button_state(0)->value, 1.0f);
    input.update();
    EXPECT_EQ(pad.button_state(0)->value, 0.0f);
}

TEST(DeviceSetup, PadEmulation) {
    FakeInput fake;
    test::FakePad& source = fake.devices.add_pad("XBCD XBox Gamepad", 12);
    Input& input = fake.start();
    InputController& pad = *input.controller(0);
    auto& game_pad = *input.controller(6);
    // Freeze a simple range so that raw values are the normalised ones.
    game_pad.update();  // acquires
    for (const char* axis : {"direction", "rotation"}) {
        for (int component : {0, 1}) {
            test::call(game_pad.make_value(), "set_axis_range",
                       {test::str(axis), test::num(static_cast<float>(component)), test::num(-1000), test::num(1000),
                        script::ScriptValue::from_bool(false)});
        }
    }
    // Direction (0.5, 0.25) after the dead zone: raw values that give it.
    source.state.x = static_cast<std::int32_t>(1000 * (0.5f * 0.9f + 0.1f));
    source.state.y = static_cast<std::int32_t>(1000 * (0.25f * 0.9f + 0.1f));
    source.state.pov[0] = 0;  // north
    source.state.buttons[0] = 0x80;
    source.state.buttons[11] = 0x80;
    input.update();
    input.update();
    EXPECT_NEAR(pad.axis_state(0)->value.x, 0.5f, 1e-5f);
    EXPECT_NEAR(pad.axis_state(0)->value.y, -0.25f, 1e-5f);
    EXPECT_NEAR(pad.axis_state(2)->value.y, 1.0f, 1e-5f);  // up reads positive
    EXPECT_EQ(pad.button_state(pad.button_index(idstring("a")))->value, 1.0f);
    EXPECT_EQ(pad.button_state(pad.button_index(idstring("right_trigger")))->value, 1.0f);
    EXPECT_EQ(pad.button_index(idstring("right_stick")), 11);
    EXPECT_EQ(pad.button_index(idstring("a")), 0);

}

TEST(DeviceSetup, APadWithoutSomeSourceControls) {
    // The axis rows still make their targets, the by-name rows do not.
    FakeInput sparse;
    test::FakePad& small = sparse.devices.add_pad("XBCD XBox Gamepad", 4);
    small.device.objects.erase(12);
    Input& other = sparse.start();
    EXPECT_EQ(other.controller(0)->axis_index(idstring("right")), 1);
    EXPECT_EQ(other.controller(0)->num_buttons(), 4);
}

}  // namespace
}  // namespace kvr
