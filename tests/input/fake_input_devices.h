// A device layer whose devices read what the test sets: the keyboard, the
// mouse and any number of game controllers, each with its objects, its
// next read result and a record of the calls made on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "input/input_devices.h"
#include "input/win32_keyboard.h"

namespace kvr::test {

struct FakeDeviceData {
    std::string name;
    std::set<std::int32_t> objects;
    std::map<std::int32_t, std::string> object_names;
    platform::DeviceRead result = platform::DeviceRead::ok;
    std::uint32_t cooperative_level = 0;
    int acquires = 0;
    int unacquires = 0;
    int polls = 0;
    int reads = 0;
    bool acquired = false;
    bool alive = false;  // a device object exists for it
};

struct FakePad {
    FakeDeviceData device;
    platform::JoystickState state;
    // The motors' runs asked for: low, high, milliseconds.
    struct Rumble {
        float low;
        float high;
        std::uint32_t milliseconds;
    };
    std::vector<Rumble> rumbles;
    // Reads fail as not acquired until the device is acquired.
    bool needs_acquire = true;
};

class FakeInputDevices final : public platform::InputDevices {
public:
    // A keyboard with the named keys, a mouse with eight buttons.
    FakeInputDevices() {
        keyboard.name = "Fake Keyboard";
        for (const KeyName& key : key_names) keyboard.objects.insert(key.code);
        mouse.name = "Fake Mouse";
        for (std::int32_t offset : {0, 4, 8}) mouse.objects.insert(offset);
        for (std::int32_t i = 0; i < 8; ++i) mouse.objects.insert(platform::mouse_button_offset + i);
    }

    // A pad with x, y, rx, ry, one hat and the given number of buttons.
    FakePad& add_pad(const std::string& name, std::int32_t buttons = 10) {
        auto pad = std::make_unique<FakePad>();
        pad->device.name = name;
        for (std::int32_t offset : {0, 4, 12, 16, platform::joystick_pov_offset}) pad->device.objects.insert(offset);
        for (std::int32_t i = 0; i < buttons; ++i) pad->device.objects.insert(platform::joystick_button_offset + i);
        pads.push_back(std::move(pad));
        return *pads.back();
    }

    std::unique_ptr<platform::KeyboardDevice> create_keyboard() override;
    std::unique_ptr<platform::MouseDevice> create_mouse() override;
    std::vector<platform::GameControllerInstance> enumerate_game_controllers() override {
        std::vector<platform::GameControllerInstance> found;
        for (std::size_t i = 0; i < pads.size(); ++i)
            found.push_back({pads[i]->device.name, "guid" + std::to_string(i), static_cast<std::int32_t>(i)});
        return found;
    }
    std::unique_ptr<platform::GameControllerDevice> create_game_controller(
        const platform::GameControllerInstance& instance) override;

    platform::AccessibilityKeys accessibility_keys() override { return accessibility; }
    void set_accessibility_keys(const platform::AccessibilityKeys& written) override {
        accessibility = written;
        accessibility_writes.push_back(written);
    }
    void post(const platform::DeviceEvent& event) override { posted.push_back(event); }

    // Key down / up by code.
    void press(std::int32_t code, bool down = true) { keys.keys[static_cast<std::size_t>(code)] = down ? 0x80 : 0; }
    void press(const std::string& name, bool down = true) {
        for (const KeyName& key : key_names) {
            if (key.name == name) press(key.code, down);
        }
    }

    FakeDeviceData keyboard;
    platform::KeyboardState keys;
    FakeDeviceData mouse;
    platform::MouseState mouse_state;
    std::vector<std::unique_ptr<FakePad>> pads;
    platform::AccessibilityKeys accessibility;
    std::vector<platform::AccessibilityKeys> accessibility_writes;
    std::vector<platform::DeviceEvent> posted;
};

namespace detail {

template <class Base>
class FakeDevice : public Base {
public:
    explicit FakeDevice(FakeDeviceData& data) : data_(data) { data_.alive = true; }
    ~FakeDevice() override { data_.alive = false; }
    std::string instance_name() const override { return data_.name; }
    void set_cooperative_level(std::uint32_t flags) override { data_.cooperative_level = flags; }
    void acquire() override {
        ++data_.acquires;
        data_.acquired = true;
    }
    void unacquire() override {
        ++data_.unacquires;
        data_.acquired = false;
    }
    bool has_object(std::int32_t offset) const override { return data_.objects.count(offset) != 0; }
    std::string object_name(std::int32_t offset) const override {
        const auto found = data_.object_names.find(offset);
        return found == data_.object_names.end() ? std::string() : found->second;
    }

protected:
    FakeDeviceData& data_;
};

class FakeKeyboard final : public FakeDevice<platform::KeyboardDevice> {
public:
    FakeKeyboard(FakeDeviceData& data, const platform::KeyboardState& state) : FakeDevice(data), state_(state) {}
    platform::DeviceRead read(platform::KeyboardState& state) override {
        ++data_.reads;
        if (data_.result == platform::DeviceRead::ok) state = state_;
        return data_.result;
    }

private:
    const platform::KeyboardState& state_;
};

class FakeMouse final : public FakeDevice<platform::MouseDevice> {
public:
    FakeMouse(FakeDeviceData& data, platform::MouseState& state) : FakeDevice(data), state_(state) {}
    // Motion is consumed by the read, as relative motion is.
    platform::DeviceRead read(platform::MouseState& state) override {
        ++data_.reads;
        if (data_.result != platform::DeviceRead::ok) return data_.result;
        state = state_;
        state_.x = state_.y = state_.z = 0;
        return data_.result;
    }

private:
    platform::MouseState& state_;
};

class FakeGameController final : public FakeDevice<platform::GameControllerDevice> {
public:
    explicit FakeGameController(FakePad& pad) : FakeDevice(pad.device), pad_(pad) {}
    void poll() override { ++data_.polls; }
    void rumble(float low, float high, std::uint32_t milliseconds) override {
        pad_.rumbles.push_back({low, high, milliseconds});
    }
    platform::DeviceRead read(platform::JoystickState& state) override {
        ++data_.reads;
        if (data_.result != platform::DeviceRead::ok) return data_.result;
        if (pad_.needs_acquire && !data_.acquired) return platform::DeviceRead::not_acquired;
        state = pad_.state;
        return platform::DeviceRead::ok;
    }

private:
    FakePad& pad_;
};

}  // namespace detail

inline std::unique_ptr<platform::KeyboardDevice> FakeInputDevices::create_keyboard() {
    return std::make_unique<detail::FakeKeyboard>(keyboard, keys);
}

inline std::unique_ptr<platform::MouseDevice> FakeInputDevices::create_mouse() {
    return std::make_unique<detail::FakeMouse>(mouse, mouse_state);
}

inline std::unique_ptr<platform::GameControllerDevice> FakeInputDevices::create_game_controller(
    const platform::GameControllerInstance& instance) {
    return std::make_unique<detail::FakeGameController>(*pads[static_cast<std::size_t>(instance.index)]);
}

}  // namespace kvr::test
