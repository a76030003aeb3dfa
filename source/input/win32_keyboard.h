// The system keyboard as an input controller.
//
// Every key is a button whose index is its key code (the codes of
// key_names below, one byte each); the buttons run from 0 up to the highest
// code the device reports a key for. A key's value is 1 while it is down.
// 144 keys carry names ("esc", "a", "space", "num 8", ...) by which scripts
// and the emulated pad address them; the others are reached by index. The
// keyboard has no axes and uses InputController's script members.
//
// While it exists the keyboard switches off the system's accessibility
// short-cuts (the hot keys of sticky, toggle and filter keys that are not
// on), and it puts the settings it found back when it is destroyed.
//
// Reads: a device that cannot be read now (window in the background) is
// acquired again and the keys keep their values for the frame; a device
// that is gone answers every key released.
//
// Ownership: the keyboard owns its device; the device layer must outlive
// it. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "input/input_controller.h"
#include "input/input_devices.h"

namespace kvr {

struct KeyName {
    std::uint8_t code;
    std::string_view name;
};

// The 144 named keys with their key codes, in code order.
extern const std::array<KeyName, 144> key_names;

class Win32Keyboard final : public InputController {
public:
    // Opens the keyboard of the device layer: non-exclusive, foreground,
    // and without the Windows key when disable_windows_key is true.
    Win32Keyboard(platform::InputDevices& devices, bool disable_windows_key);
    ~Win32Keyboard() override;

    std::string type() const override { return "win32_keyboard"; }
    std::string name() const override { return device_->instance_name(); }
    void update() override;
    // The device's name of the key, each byte taken as one character
    // (0 to 255) and written as UTF-8; empty when the device gives none.
    std::string system_button_name(std::int32_t index) override;

    platform::KeyboardDevice& device() { return *device_; }
    const platform::AccessibilityKeys& saved_accessibility_keys() const { return saved_; }

private:
    platform::InputDevices& devices_;
    std::unique_ptr<platform::KeyboardDevice> device_;
    platform::AccessibilityKeys saved_;
    platform::KeyboardState state_;
};

}  // namespace kvr
