// The input devices over SDL, driven through SDL's event queue on the
// headless video driver, as CI runs them.
#include "input/input_devices.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "utility/system/native_window.h"
#include "input/input.h"
#include "input/win32_keyboard.h"
#include "input/win32_mouse.h"
#include "support/scoped_environment.h"

namespace kvr::platform {
namespace {

using test::ScopedEnvironment;

class SdlDevices : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        window = NativeWindow::create("Input", 0, 0, 64, 64, [](const WindowEvent&) {}, error);
        ASSERT_NE(window, nullptr) << error;
        input = Input::create(window->id(), InputSettings{});
        found = input->devices().enumerate_game_controllers().size();
    }

    // One frame: the window pump takes the events off SDL's queue, then
    // the controllers read.
    void frame() {
        pump_window_events();
        input->update();
    }

    ScopedEnvironment driver{"SDL_VIDEODRIVER", nullptr};
    ScopedEnvironment display{"DISPLAY", nullptr};
    ScopedEnvironment wayland{"WAYLAND_DISPLAY", nullptr};
    std::unique_ptr<NativeWindow> window;
    std::unique_ptr<Input> input;
    std::size_t found = 0;
};

TEST_F(SdlDevices, DiscoveryListsTheSystemDevicesAndAnyPadsAttached) {
    EXPECT_EQ(input->num_controllers(), static_cast<int>(6 + found));
    EXPECT_EQ(input->controller(0)->name(), Input::emulated_pad_name);
    EXPECT_EQ(input->keyboard()->num_buttons(), 0xED + 1);
    EXPECT_EQ(input->keyboard_device()->system_button_name(0x39), "Space");
    EXPECT_EQ(input->mouse_device()->system_button_name(0), "Left");
}

TEST_F(SdlDevices, EveryNamedKeyIsReachableThroughSdlEvents) {
    for (const KeyName& key : key_names) {
        ASSERT_TRUE(input->keyboard_device()->device().has_object(key.code)) << key.name;
        input->devices().post({DeviceEvent::Kind::key_down, key.code, 0, 0});
    }
    frame();
    InputController& keyboard = *input->keyboard();
    EXPECT_EQ(keyboard.down_buttons().size(), key_names.size());
    for (const KeyName& key : key_names) EXPECT_TRUE(keyboard.button_state(key.code)->pressed) << key.name;
    for (const KeyName& key : key_names) input->devices().post({DeviceEvent::Kind::key_up, key.code, 0, 0});
    frame();
    EXPECT_EQ(keyboard.released_buttons().size(), key_names.size());
    EXPECT_FALSE(keyboard.any_button_down());
}

TEST_F(SdlDevices, MouseMotionWheelAndButtonsAccumulatePerFrame) {
    InputDevices& devices = input->devices();
    devices.post({DeviceEvent::Kind::mouse_motion, 0, 3, -4});
    devices.post({DeviceEvent::Kind::mouse_motion, 0, 3, -4});
    devices.post({DeviceEvent::Kind::mouse_wheel, 0, 0, 1});
    devices.post({DeviceEvent::Kind::mouse_wheel, 0, 0, 1});
    devices.post({DeviceEvent::Kind::mouse_down, 1, 0, 0});
    frame();
    Win32Mouse& mouse = *input->mouse_device();
    const Vector3 motion = mouse.axis_state(0)->value;
    EXPECT_EQ(motion.x, 6.0f);  // beyond the filter's limit: unsmoothed
    EXPECT_EQ(motion.y, -8.0f);
    EXPECT_EQ(motion.z, 240.0f);
    EXPECT_EQ(mouse.pressed_buttons(), (std::vector<std::int32_t>{1, Win32Mouse::wheel_up}));
    EXPECT_TRUE(input->any_input());

    devices.post({DeviceEvent::Kind::mouse_up, 1, 0, 0});
    frame();
    EXPECT_EQ(mouse.axis_state(0)->value.z, 0.0f);
    EXPECT_EQ(mouse.released_buttons(), std::vector<std::int32_t>{1});
    EXPECT_FALSE(input->any_input());
}

// A pad pulled out while a button is held, and put back: SDL's virtual
// joystick stands in for the device.
TEST(SdlPads, APadUnpluggedMidPressReleasesItsButtonsAndComesBackWhenPluggedIn) {
    ScopedEnvironment driver{"SDL_VIDEODRIVER", nullptr};
    ScopedEnvironment display{"DISPLAY", nullptr};
    ScopedEnvironment wayland{"WAYLAND_DISPLAY", nullptr};
    // The headless window never has the focus, without which SDL passes
    // over a pad's buttons.
    ScopedEnvironment background{"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"};
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const auto plug_in = [] { return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 1); };
    int index = plug_in();
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* hand = SDL_JoystickOpen(index);  // the test's hand on the pad
    ASSERT_NE(hand, nullptr) << SDL_GetError();
    SDL_JoystickSetVirtualButton(hand, 0, SDL_PRESSED);

    std::string error;
    auto window = NativeWindow::create("Input", 0, 0, 64, 64, [](const WindowEvent&) {}, error);
    ASSERT_NE(window, nullptr) << error;
    auto input = Input::create(window->id(), InputSettings{});
    InputController& pad = *input->controller(input->num_controllers() - 1);
    const auto frame = [&] {
        pump_window_events();
        input->update();
    };
    for (int i = 0; i < 3 && !pad.any_button_down(); ++i) frame();
    ASSERT_NE(&pad, input->mouse()) << "the pad is not listed";
    ASSERT_TRUE(pad.button_state(0)->down);

    SDL_JoystickClose(hand);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    frame();
    EXPECT_FALSE(pad.any_button_down());
    EXPECT_TRUE(pad.button_state(0)->released);
    for (int i = 0; i < 100; ++i) frame();  // gone, frame after frame
    EXPECT_FALSE(pad.any_button_down());

    index = plug_in();
    ASSERT_GE(index, 0) << SDL_GetError();
    hand = SDL_JoystickOpen(index);
    ASSERT_NE(hand, nullptr);
    SDL_JoystickSetVirtualButton(hand, 0, SDL_PRESSED);
    for (int i = 0; i < 3 && !pad.any_button_down(); ++i) frame();
    EXPECT_TRUE(pad.button_state(0)->down) << "the pad plugged in again is read";

    input.reset();
    SDL_JoystickClose(hand);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
}  // namespace kvr::platform
