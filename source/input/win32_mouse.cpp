#include "input/win32_mouse.h"

#include "script/interned_name.h"

namespace kvr {

float Win32Mouse::Filter::step(float motion) {
    if (-limit <= state && state <= limit && -limit <= motion && motion <= limit) {
        if (motion != 0.0f) {
            state = (1.0f - factor) * state + factor * motion;
        } else {
            const float g = state < 0.0f ? factor : -factor;
            const float next = (1.0f - factor) * state + factor * g;
            state = g * next >= 0.0f ? 0.0f : next;
        }
    } else {
        state = motion;
    }
    return state;
}

Win32Mouse::Win32Mouse(platform::InputDevices& devices) : device_(devices.create_mouse()) {
    device_->set_cooperative_level(platform::cooperative_exclusive | platform::cooperative_foreground);
    device_->acquire();
    for (std::int32_t i = 0; i < 8; ++i) {
        append_button();
        set_control_name(button_names(), i, script::idstring(std::to_string(i)));
    }
    append_button();
    set_control_name(button_names(), wheel_up, script::interned<"mouse wheel up">());
    append_button();
    set_control_name(button_names(), wheel_down, script::interned<"mouse wheel down">());
    button_state(wheel_up)->track_edges = false;
    button_state(wheel_down)->track_edges = false;
    append_axis();
    set_control_name(axis_names(), 0, script::interned<"mouse">());
}

Win32Mouse::~Win32Mouse() { device_->unacquire(); }

void Win32Mouse::set_smoothing(float limit, float factor) {
    for (Filter* filter : {&x_filter_, &y_filter_}) {
        filter->limit = limit;
        filter->factor = factor;
    }
}

void Win32Mouse::update() {
    if (!enabled()) return;
    switch (device_->read(state_)) {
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
    const float x = x_filter_.step(static_cast<float>(state_.x));
    const float y = y_filter_.step(static_cast<float>(state_.y));
    const auto wheel = static_cast<float>(state_.z);
    axis_state(0)->value = Vector3(x * scale_.x, y * scale_.y, wheel * scale_.z);
    for (std::int32_t i = 0; i < 8; ++i)
        button_state(i)->set_value((state_.buttons[static_cast<std::size_t>(i)] & 0x80) != 0 ? 1.0f : 0.0f);
    ButtonState& up = *button_state(wheel_up);
    up.set_value(state_.z >= 1 ? 1.0f : 0.0f);
    up.pressed = state_.z > 0;
    ButtonState& down = *button_state(wheel_down);
    down.set_value(state_.z < 0 ? 1.0f : 0.0f);
    down.pressed = state_.z < 0;
    collect_button_events();
    InputController::update();
}

std::string Win32Mouse::system_button_name(std::int32_t index) {
    if (index < 0 || index > 7) return {};
    return platform::object_name_text(*device_, platform::mouse_button_offset + index);
}

std::string Win32Mouse::system_axis_name(std::int32_t, std::int32_t component) {
    if (component < 0 || component > 2) {
        throw script::TSError("[InputController] Axis component " + std::to_string(component) +
                              " is not 0, 1 or 2");
    }
    return platform::object_name_text(*device_, 4 * component);
}

}  // namespace kvr
