// The system mouse as an input controller.
//
// One axis, "mouse": the frame's horizontal and vertical motion, each
// through a small-motion smoothing filter, and the wheel motion, each
// multiplied by its component of the scale (default (1, 1, 1)). Ten
// buttons: "0" to "7" the mouse buttons, "mouse wheel up" and "mouse wheel
// down" (8, 9), which are pressed in every frame the wheel turns their way
// and never report a release.
//
// Smoothing filter (limit L, factor f, state s; the frame's motion e): when
// s and e both lie within -L..L, a motion moves s towards e by f, and rest
// decays s towards 0 by f (to exactly 0 once the step reaches or crosses
// it); a larger motion, or a state outside the limit, sets s to e. Defaults
// L = 2, f = 0.2.
//
// Reads: a device that cannot be read now (window in the background) is
// acquired again and the controls keep their values; a device that is gone
// answers everything released and zero.
//
// Ownership: the mouse owns its device; the device layer must outlive it.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "input/input_controller.h"
#include "input/input_devices.h"

namespace kvr {

class Win32Mouse final : public Class<Win32Mouse, InputController> {
public:
    static constexpr std::uint32_t class_id = InputController::class_id;
    static constexpr std::string_view script_name = "Win32Mouse";
    static void register_members(script::MemberSet& set);  // win32_mouse_members.cpp

    static constexpr std::int32_t wheel_up = 8;
    static constexpr std::int32_t wheel_down = 9;

    struct Filter {
        float limit = 2.0f;
        float factor = 0.2f;
        float state = 0.0f;
        // Takes the frame's motion; answers the new state.
        float step(float motion);
    };

    // Opens the mouse of the device layer: exclusive, foreground.
    explicit Win32Mouse(platform::InputDevices& devices);
    ~Win32Mouse() override;

    std::string type() const override { return "win32_mouse"; }
    std::string name() const override { return device_->instance_name(); }
    void update() override;
    std::string system_button_name(std::int32_t index) override;
    std::string system_axis_name(std::int32_t index, std::int32_t component) override;

    const Vector3& scale() const { return scale_; }
    void set_scale(const Vector3& scale) { scale_ = scale; }
    void set_smoothing(float limit, float factor);
    const Filter& x_filter() const { return x_filter_; }
    const Filter& y_filter() const { return y_filter_; }
    platform::MouseDevice& device() { return *device_; }

private:
    std::unique_ptr<platform::MouseDevice> device_;
    Vector3 scale_{1.0f, 1.0f, 1.0f};
    Filter x_filter_;
    Filter y_filter_;
    platform::MouseState state_;
};

}  // namespace kvr
