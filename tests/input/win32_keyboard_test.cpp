#include "input/win32_keyboard.h"

#include <gtest/gtest.h>

#include <set>

#include "input_test_support.h"

namespace kvr {
namespace {

using platform::DeviceRead;
using script::ScriptValue;
using script::idstring;
using test::call;
using test::FakeInput;
using test::FakeInputDevices;
using test::num;
using test::Recorded;
using test::str;

TEST(Win32Keyboard, AllNamedKeysAgainstTheirCodes) {
    FakeInputDevices devices;
    Win32Keyboard keyboard(devices, true);
    // The table: 144 distinct names on distinct codes in ascending order,
    // with the three single characters among them.
    std::set<std::string_view> names;
    int previous = 0;
    for (const KeyName& key : key_names) {
        EXPECT_GT(key.code, previous) << key.name;
        previous = key.code;
        names.insert(key.name);
        EXPECT_EQ(keyboard.button_index(idstring(key.name)), key.code) << key.name;
        EXPECT_EQ(keyboard.button_name(key.code).text(), key.name);
    }
    EXPECT_EQ(names.size(), 144u);
    struct Named {
        const char* name;
        std::int32_t code;
    };
    const Named spot_checks[] = {{"esc", 0x01},      {"space", 57},        {"\\", 0x2B},       {"`", 0x29},
                                 {"@", 0x91},        {"num 8", 0x48},      {"num enter", 0x9C}, {"up", 0xC8},
                                 {"left windows", 0xDB}, {"media select", 0xED}, {"oem 102", 0x56}, {"f13", 0x64}};
    for (const Named& named : spot_checks) EXPECT_EQ(keyboard.button_index(idstring(named.name)), named.code);
    // Buttons run up to the highest code the device reports.
    EXPECT_EQ(keyboard.num_buttons(), 0xED + 1);
    EXPECT_EQ(keyboard.num_axes(), 0);
}

TEST(Win32Keyboard, KeysReadEachFrameByNameOrCode) {
    FakeInput fake;
    Input& input = fake.start();
    Recorded recorded;
    InputController& keyboard = *input.keyboard();
    const ScriptValue value = keyboard.make_value();
    keyboard.add_trigger(57, recorded.function(1));
    fake.devices.press("space");
    input.update();
    EXPECT_EQ(call(value, "button", {str("space")}).to_number(), 1.0f);
    EXPECT_EQ(call(value, "button", {num(57)}).to_number(), 1.0f);
    EXPECT_TRUE(call(value, "pressed", {str("space")}).to_bool());
    EXPECT_EQ(keyboard.fired_triggers().size(), 1u);
    EXPECT_EQ(call(value, "type").to_string(), "win32_keyboard");
    EXPECT_EQ(call(value, "name").to_string(), "Fake Keyboard");
}

TEST(Win32Keyboard, ReadFailuresKeepValuesAndAGoneDeviceReleases) {
    FakeInput fake;
    Input& input = fake.start();
    Recorded recorded;
    InputController& keyboard = *input.keyboard();
    keyboard.add_release_trigger(0x11, recorded.function(1));
    fake.devices.press("w");
    input.update();
    const int acquires = fake.devices.keyboard.acquires;

    // In the background: acquire again, keep the key down, fire nothing.
    fake.devices.keyboard.result = DeviceRead::not_acquired;
    fake.devices.press("w", false);
    input.update();
    EXPECT_EQ(fake.devices.keyboard.acquires, acquires + 1);
    EXPECT_TRUE(keyboard.button_state(0x11)->down);
    fake.devices.keyboard.result = DeviceRead::failed;
    input.update();
    EXPECT_EQ(fake.devices.keyboard.acquires, acquires + 1);
    EXPECT_TRUE(keyboard.button_state(0x11)->down);

    // Gone: released once, with its trigger, then quiet.
    fake.devices.keyboard.result = DeviceRead::gone;
    input.update();
    EXPECT_FALSE(keyboard.button_state(0x11)->down);
    EXPECT_EQ(keyboard.released_buttons(), std::vector<std::int32_t>{0x11});
    input.run_triggers();
    EXPECT_EQ(recorded.calls().size(), 1u);
    input.update();
    EXPECT_TRUE(keyboard.released_buttons().empty());

    // Disabled: the device is not read at all.
    const int reads = fake.devices.keyboard.reads;
    keyboard.set_enabled(false);
    input.update();
    EXPECT_EQ(fake.devices.keyboard.reads, reads);
}

TEST(Win32Keyboard, CooperativeLevelAndAccessibilityShortCuts) {
    for (const bool disable : {true, false}) {
        FakeInputDevices devices;
        // Sticky keys off with the hot key on; toggle keys on; filter keys
        // off with other bits set.
        devices.accessibility = {0x10C, 0x0D, 0xFE, 1, 2, 3, 4};
        {
            Win32Keyboard keyboard(devices, disable);
            EXPECT_EQ(devices.keyboard.cooperative_level,
                      platform::cooperative_non_exclusive | platform::cooperative_foreground |
                          (disable ? platform::cooperative_no_windows_key : 0u));
            EXPECT_TRUE(devices.keyboard.acquired);
            EXPECT_EQ(devices.accessibility.sticky_flags, 0x100u);
            EXPECT_EQ(devices.accessibility.toggle_flags, 0x0Du);  // on: left alone
            EXPECT_EQ(devices.accessibility.filter_flags, 0xF2u);
            EXPECT_EQ(devices.accessibility.filter_bounce, 4u);
        }
        EXPECT_FALSE(devices.keyboard.alive);
        EXPECT_EQ(devices.accessibility.sticky_flags, 0x10Cu);
        EXPECT_EQ(devices.accessibility.filter_flags, 0xFEu);
    }
}

TEST(Win32Keyboard, SystemNamesAreTheDevicesBytesAsUtf8) {
    FakeInputDevices devices;
    devices.keyboard.object_names[0x39] = "Space";
    devices.keyboard.object_names[0x28] = "\xC4";  // one byte above 127
    Win32Keyboard keyboard(devices, true);
    EXPECT_EQ(keyboard.system_button_name(0x39), "Space");
    EXPECT_EQ(keyboard.system_button_name(0x28), "\xC3\x84");
    EXPECT_EQ(keyboard.system_button_name(0x3A), "");
    EXPECT_EQ(keyboard.system_button_name(999), "");
}

TEST(Win32Keyboard, ANameBeyondTheDevicesKeysReadsZero) {
    FakeInputDevices devices;
    devices.keyboard.objects = {1, 2, 0x39};
    Win32Keyboard keyboard(devices, true);
    EXPECT_EQ(keyboard.num_buttons(), 0x3A);
    const ScriptValue value = keyboard.make_value();
    // "up" (0xC8) lies beyond the buttons: not a control of this keyboard.
    EXPECT_EQ(test::error_text([&] { call(value, "button", {str("up")}); }),
              "[InputController] The name \"up\" is bound to button 200, which the controller does not have");
    EXPECT_FALSE(call(value, "has_button", {str("up")}).to_bool());
    Recorded recorded;
    keyboard.add_named_trigger(idstring("up"), recorded.function(1));
    devices.keys.keys[0xC8] = 0x80;
    keyboard.update();
    EXPECT_TRUE(keyboard.fired_triggers().empty());
}

}  // namespace
}  // namespace kvr
