#include "input/input_devices.h"

#include <cstddef>
#include <cstring>

#include "utility/system/platform_layer.h"
#include "utility/text/utf8.h"

namespace kvr::platform {

static_assert(offsetof(JoystickState, rx) == 12);
static_assert(offsetof(JoystickState, slider) == 24);
static_assert(offsetof(JoystickState, pov) == joystick_pov_offset);
static_assert(offsetof(JoystickState, buttons) == joystick_button_offset);
static_assert(offsetof(JoystickState, vx) == 176);
static_assert(offsetof(JoystickState, vrx) == 188);
static_assert(offsetof(JoystickState, vslider) == 200);
static_assert(offsetof(JoystickState, ax) == 208);
static_assert(offsetof(JoystickState, arx) == 220);
static_assert(offsetof(JoystickState, aslider) == 232);
static_assert(offsetof(JoystickState, fx) == 240);
static_assert(offsetof(JoystickState, frx) == 252);
static_assert(offsetof(JoystickState, fslider) == 264);
static_assert(offsetof(MouseState, buttons) == mouse_button_offset);

namespace {

constinit InstalledLayer<InputDeviceLayer> layer("input device layer");

}  // namespace

InputDeviceLayer* install_input_device_layer(InputDeviceLayer* installed) { return layer.install(installed); }

std::unique_ptr<InputDevices> InputDevices::create(std::uint32_t window_id, std::string& error) {
    return layer->create(window_id, error);
}

std::int32_t joystick_value(const JoystickState& state, std::int32_t offset) {
    std::int32_t value = 0;
    if (offset < 0 || offset + 4 > static_cast<std::int32_t>(sizeof(JoystickState))) return 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&state) + offset, sizeof(value));
    return value;
}

std::string object_name_text(const InputDevice& device, std::int32_t offset) {
    std::string text;
    for (const char byte : device.object_name(offset)) {
        char encoded[4];
        text.append(encoded, encode_utf8(static_cast<unsigned char>(byte), encoded));
    }
    return text;
}

}  // namespace kvr::platform
