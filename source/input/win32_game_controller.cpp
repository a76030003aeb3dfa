#include "input/win32_game_controller.h"

#include <algorithm>
#include <cmath>

namespace kvr {

namespace {

struct AxisCandidate {
    const char* name;
    std::int32_t offset;
    Win32GameController::AxisKind kind;
};

using Kind = Win32GameController::AxisKind;

constexpr AxisCandidate axis_candidates[] = {
    {"direction", 0, Kind::vector},
    {"rotation", 12, Kind::vector},
    {"slider", 24, Kind::pair},
    {"velocity", 176, Kind::vector},
    {"angular velocity", 188, Kind::vector},
    {"velocity slider", 200, Kind::pair},
    {"acceleration", 208, Kind::vector},
    {"angular acceleration", 220, Kind::vector},
    {"acceleration slider", 232, Kind::vector},
    {"force", 240, Kind::vector},
    {"torque", 252, Kind::vector},
    {"force slider", 264, Kind::pair},
    {"pov 0", 32, Kind::hat},
    {"pov 1", 36, Kind::hat},
    {"pov 2", 40, Kind::hat},
    {"pov 3", 44, Kind::hat},
};

// All game controllers read into this one record, during their update only.
platform::JoystickState shared_state;

float normalise(float raw, float minimum, float maximum, float dead_zone) {
    if (minimum == maximum) return 0.0f;
    const float v = (raw - minimum) / (maximum - minimum) * 2.0f - 1.0f;
    if (std::fabs(v) < dead_zone) return 0.0f;
    return v >= dead_zone ? (v - dead_zone) / (1.0f - dead_zone) : (v + dead_zone) / (1.0f - dead_zone);
}

[[noreturn]] void throw_component(std::int32_t component) {
    throw script::TSError("[InputController] Axis component " + std::to_string(component) + " is not 0, 1 or 2");
}

}  // namespace

Win32GameController::Win32GameController(platform::InputDevices& devices,
                                         const platform::GameControllerInstance& instance)
    : device_(devices.create_game_controller(instance)) {
    for (const AxisCandidate& candidate : axis_candidates) {
        if (!device_->has_object(candidate.offset)) continue;
        AxisDescriptor descriptor;
        descriptor.name = script::idstring(candidate.name);
        descriptor.kind = candidate.kind;
        descriptor.offset = candidate.offset;
        if (candidate.kind == Kind::hat) {
            descriptor.auto_range = false;
            descriptor.minimum = {-1.0f, -1.0f, -1.0f};
            descriptor.maximum = {1.0f, 1.0f, 1.0f};
        } else {
            descriptor.maximum = {65535.0f, 65535.0f, 65535.0f};
        }
        descriptors_.push_back(descriptor);
        set_control_name(axis_names(), append_axis(), descriptor.name);
    }
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < 128; ++i) {
        if (!device_->has_object(platform::joystick_button_offset + i)) continue;
        set_control_name(button_names(), i, script::idstring(std::to_string(i)));
        count = i + 1;
    }
    for (std::int32_t i = 0; i < count; ++i) append_button();
}

Win32GameController::~Win32GameController() { device_->unacquire(); }

void Win32GameController::rumble(std::int32_t side, float amplitude, float duration) {
    // An amplitude that is no number (a script's) would reach the motors as
    // a speed no device takes.
    if (side < 1 || side > 3 || !(duration > 0.0f) || std::isnan(amplitude)) return;
    const float low = (side & 1) != 0 ? amplitude : 0.0f;
    const float high = (side & 2) != 0 ? amplitude : 0.0f;
    const double milliseconds = std::min(static_cast<double>(duration) * 1000.0, 4294967295.0);
    device_->rumble(low, high, static_cast<std::uint32_t>(milliseconds));
}

void Win32GameController::stop_rumble(std::int32_t motors) {
    if ((motors & 3) != 0) device_->rumble(0.0f, 0.0f, 0);
}

void Win32GameController::update() {
    if (!enabled()) return;
    device_->poll();
    switch (device_->read(shared_state)) {
        case platform::DeviceRead::ok:
            break;
        case platform::DeviceRead::not_acquired:
            device_->acquire();
            return;
        case platform::DeviceRead::failed:
            return;
        case platform::DeviceRead::gone:
            answer_released();
            return;
    }
    clear_button_events();
    for (std::size_t a = 0; a < descriptors_.size(); ++a) {
        AxisDescriptor& descriptor = descriptors_[a];
        std::array<float, 3> raw{};
        if (descriptor.kind == Kind::hat) {
            const auto value = static_cast<std::uint32_t>(platform::joystick_value(shared_state, descriptor.offset));
            if ((value & 0xFFFFu) != 0xFFFFu) {
                const double angle = value * 0.01 * 0.017453292;
                raw[0] = static_cast<float>(std::sin(angle));
                raw[1] = static_cast<float>(-std::cos(angle));
            }
        } else {
            raw[0] = static_cast<float>(platform::joystick_value(shared_state, descriptor.offset));
            raw[1] = static_cast<float>(platform::joystick_value(shared_state, descriptor.offset + 4));
            if (descriptor.kind == Kind::vector) raw[2] = raw[1];
        }
        std::array<float, 3> out{};
        for (std::size_t k = 0; k < 3; ++k) {
            if (descriptor.auto_range) {
                descriptor.minimum[k] = std::min(descriptor.minimum[k], raw[k]);
                descriptor.maximum[k] = std::max(descriptor.maximum[k], raw[k]);
            }
            out[k] = normalise(raw[k], descriptor.minimum[k], descriptor.maximum[k], descriptor.dead_zone);
        }
        axis_state(static_cast<std::int32_t>(a))->value = Vector3(out[0], out[1], out[2]);
    }
    const std::int32_t count = num_buttons();
    for (std::int32_t i = 0; i < count; ++i) {
        const bool down = (shared_state.buttons[static_cast<std::size_t>(i)] & 0x80) != 0;
        button_state(i)->set_value(down ? 1.0f : 0.0f);
    }
    collect_button_events();
    InputController::update();
}

std::string Win32GameController::system_button_name(std::int32_t index) {
    if (index < 0 || index >= 128) return {};
    return platform::object_name_text(*device_, platform::joystick_button_offset + index);
}

std::string Win32GameController::system_axis_name(std::int32_t index, std::int32_t component) {
    if (index < 0 || index >= static_cast<std::int32_t>(descriptors_.size())) {
        throw script::TSError("[InputController] No axis " + std::to_string(index) + " on \"" + name() + "\"");
    }
    if (component < 0 || component > 2) throw_component(component);
    return platform::object_name_text(*device_, descriptors_[static_cast<std::size_t>(index)].offset + 4 * component);
}

Win32GameController::AxisDescriptor& Win32GameController::descriptor(const script::Variant& axis, int component) {
    std::int32_t index;
    if (axis.kind == script::Variant::kind_string) {
        index = axis_index(axis.as_name());
    } else {
        axis.expect_type(script::Variant::kind_number);
        index = axis.as_integer();
    }
    if (index < 0 || index >= static_cast<std::int32_t>(descriptors_.size())) {
        throw script::TSError("[InputController] No such axis on \"" + name() + "\"");
    }
    if (component < 0 || component > 2) throw_component(component);
    return descriptors_[static_cast<std::size_t>(index)];
}

float Win32GameController::axis_min(const script::Variant& axis, int component) {
    return descriptor(axis, component).minimum[static_cast<std::size_t>(component)];
}

float Win32GameController::axis_max(const script::Variant& axis, int component) {
    return descriptor(axis, component).maximum[static_cast<std::size_t>(component)];
}

void Win32GameController::set_axis_range(const script::Variant& axis, int component, float minimum, float maximum,
                                         bool auto_range) {
    AxisDescriptor& found = descriptor(axis, component);
    found.minimum[static_cast<std::size_t>(component)] = minimum;
    found.maximum[static_cast<std::size_t>(component)] = maximum;
    found.auto_range = auto_range;
}

}  // namespace kvr
