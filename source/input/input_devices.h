// The system's side of the input devices, behind a narrow interface.
//
// The keyboard, the mouse and the game controllers (win32_keyboard.h,
// win32_mouse.h, win32_game_controller.h) read their devices through this:
// an InputDevices object opens the system keyboard, the system mouse and
// the game controllers attached when it is asked, each as an InputDevice
// that is polled once per frame for its whole state (no buffered data). The
// states keep the layouts the controllers are written against: a key
// array indexed by key code (key_codes in win32_keyboard.h), the mouse's
// relative motion and eight buttons, and the joystick record whose byte
// offsets name the objects (axes, hats, buttons) a controller may have.
// A button or key is down while its byte has the high bit (0x80) set.
//
// Reads: ok fills the state; not_acquired means the device cannot be read
// now (the window is in the background, the device was taken away) and
// acquire should be called before a later read; failed is any other
// failure; gone means the device was unplugged (it may come back: the
// layer then reads it again). After a failed read the state is untouched.
//
// The device layer (platform/input_devices/, over SDL2) implements it for
// one application window and installs its InputDeviceLayer at start-up;
// tests implement it with devices whose state they set. The results of
// set-up calls (cooperative levels, acquiring) are not reported, as the
// controllers never inspect them.
//
// Main thread only. create throws nothing (but std::logic_error
// "[Platform] No input device layer installed" when no layer is installed):
// it answers null and the system's reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvr::platform {

enum class DeviceRead : std::int32_t { ok, not_acquired, failed, gone };

// Cooperative levels, as flags.
inline constexpr std::uint32_t cooperative_exclusive = 0x01;
inline constexpr std::uint32_t cooperative_non_exclusive = 0x02;
inline constexpr std::uint32_t cooperative_foreground = 0x04;
inline constexpr std::uint32_t cooperative_background = 0x08;
inline constexpr std::uint32_t cooperative_no_windows_key = 0x10;

struct KeyboardState {
    std::array<std::uint8_t, 256> keys{};
};

// Motion since the previous read: x to the right, y downwards, z the wheel
// (positive away from the user, 120 a notch).
struct MouseState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::array<std::uint8_t, 8> buttons{};
};

// The joystick record. Axes are 32-bit signed raw values; a hat is an angle
// in hundredths of a degree clockwise from north, or a value whose low 16
// bits are 0xFFFF when it is centred. Objects are named by their byte
// offset in this record (joystick_offset).
struct JoystickState {
    std::int32_t x = 0, y = 0, z = 0;
    std::int32_t rx = 0, ry = 0, rz = 0;
    std::array<std::int32_t, 2> slider{};
    std::array<std::uint32_t, 4> pov{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::array<std::uint8_t, 128> buttons{};
    std::int32_t vx = 0, vy = 0, vz = 0;
    std::int32_t vrx = 0, vry = 0, vrz = 0;
    std::array<std::int32_t, 2> vslider{};
    std::int32_t ax = 0, ay = 0, az = 0;
    std::int32_t arx = 0, ary = 0, arz = 0;
    std::array<std::int32_t, 2> aslider{};
    std::int32_t fx = 0, fy = 0, fz = 0;
    std::int32_t frx = 0, fry = 0, frz = 0;
    std::array<std::int32_t, 2> fslider{};
};
static_assert(sizeof(KeyboardState) == 256);
static_assert(sizeof(MouseState) == 20);
static_assert(sizeof(JoystickState) == 272);

// Offsets of the objects in the records above.
inline constexpr std::int32_t mouse_button_offset = 12;  // + button 0 to 7
inline constexpr std::int32_t joystick_pov_offset = 32;  // + 4 × hat 0 to 3
inline constexpr std::int32_t joystick_button_offset = 48;  // + button 0 to 127

// The 32-bit value at a byte offset of the joystick record (offset a
// multiple of 4, below 272).
std::int32_t joystick_value(const JoystickState& state, std::int32_t offset);

class InputDevice {
public:
    InputDevice() = default;
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;
    virtual ~InputDevice() = default;

    // The device's instance name.
    virtual std::string instance_name() const = 0;
    virtual void set_cooperative_level(std::uint32_t flags) = 0;
    virtual void acquire() = 0;
    virtual void unacquire() = 0;
    // Whether the device has an object (key, axis, hat, button) at the
    // byte offset of its state record, and the object's name: 8-bit
    // characters, empty when the device gives none.
    virtual bool has_object(std::int32_t offset) const = 0;
    virtual std::string object_name(std::int32_t offset) const = 0;
};

// The device's name of the object at the offset, each byte taken as one
// character (0 to 255) and written as UTF-8; empty when there is none.
std::string object_name_text(const InputDevice& device, std::int32_t offset);

class KeyboardDevice : public InputDevice {
public:
    virtual DeviceRead read(KeyboardState& state) = 0;
};

class MouseDevice : public InputDevice {
public:
    virtual DeviceRead read(MouseState& state) = 0;
};

class GameControllerDevice : public InputDevice {
public:
    // Asks the device to sample its state; the result is not reported.
    virtual void poll() = 0;
    virtual DeviceRead read(JoystickState& state) = 0;
    // Runs the low- and high-frequency motors (0 to 1) for the time,
    // replacing what they did; 0 and 0 stop them. A device without motors
    // ignores it.
    virtual void rumble(float /*low*/, float /*high*/, std::uint32_t /*milliseconds*/) {}
};

// One attached game controller as enumeration finds it.
struct GameControllerInstance {
    std::string name;
    std::string guid;  // the device's identity; equal for identical devices
    std::int32_t index = 0;
};

// The system's accessibility short-cut settings (sticky, toggle and filter
// keys); bit 0x01 of the flags is "feature on", 0x04 "hot key active",
// 0x08 "confirm hot key".
struct AccessibilityKeys {
    std::uint32_t sticky_flags = 0;
    std::uint32_t toggle_flags = 0;
    std::uint32_t filter_flags = 0;
    std::uint32_t filter_wait = 0;
    std::uint32_t filter_delay = 0;
    std::uint32_t filter_repeat = 0;
    std::uint32_t filter_bounce = 0;
};

// What a test or a scripted run puts on the system's event queue.
struct DeviceEvent {
    enum class Kind : std::int32_t {
        key_down,      // code: the key code
        key_up,
        mouse_motion,  // x, y: the relative motion
        mouse_down,    // code: the mouse button 0 to 7
        mouse_up,
        mouse_wheel,   // y: notches, positive away from the user
    };
    Kind kind = Kind::key_down;
    std::int32_t code = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class InputDevices {
public:
    // The system's devices for the window whose system number is
    // window_id (NativeWindow::id; 0 for whatever window has the focus).
    // Null, with the system's reason in error, when the system has no input.
    static std::unique_ptr<InputDevices> create(std::uint32_t window_id, std::string& error);

    InputDevices() = default;
    InputDevices(const InputDevices&) = delete;
    InputDevices& operator=(const InputDevices&) = delete;
    virtual ~InputDevices() = default;

    virtual std::unique_ptr<KeyboardDevice> create_keyboard() = 0;
    virtual std::unique_ptr<MouseDevice> create_mouse() = 0;
    // The game controllers attached now, in the system's order.
    virtual std::vector<GameControllerInstance> enumerate_game_controllers() = 0;
    virtual std::unique_ptr<GameControllerDevice> create_game_controller(const GameControllerInstance& instance) = 0;

    virtual AccessibilityKeys accessibility_keys() = 0;
    virtual void set_accessibility_keys(const AccessibilityKeys& keys) = 0;

    // Puts the event on the system's queue, as the system would, for the
    // devices' next read (scripted runs and tests drive the devices so).
    virtual void post(const DeviceEvent& event) = 0;
};

// What the platform implements: InputDevices::create.
class InputDeviceLayer {
public:
    virtual std::unique_ptr<InputDevices> create(std::uint32_t window_id, std::string& error) = 0;

protected:
    ~InputDeviceLayer() = default;
};

// Installs the layer (null: none) and answers the one it replaces.
InputDeviceLayer* install_input_device_layer(InputDeviceLayer* layer);

}  // namespace kvr::platform
