// One attached game controller (pad, joystick, wheel) as an input
// controller.
//
// At construction the controller asks its device which values of the
// joystick record it has (input_devices.h): each present group becomes one
// axis with a fixed name ("direction", "rotation", "slider", ..., "pov 0"
// to "pov 3"), in a fixed order; each present button i becomes button i,
// named "i". Axis components are normalised from their raw range to -1..1
// with a dead zone (0.1): |v| below it reads 0, the rest is stretched back
// to the full range. Stick and slider groups widen their raw range to every
// raw value seen (auto-range, from 0..65535) until a script sets it; a hat
// reads as a direction vector, (0, -1) for north, (0, 0) when centred.
//
// Reads: a device that cannot be read now is acquired again and the
// controls keep their values; a device that was unplugged answers every
// button released and every axis zero until it is back.
//
// Script members: those of InputController, then "axis_min", "axis_max"
// and "set_axis_range" (axis by name or index, component 0 to 2). An axis
// the controller does not have, or another component, throws TSError.
//
// Ownership: the controller owns its device; the device layer must
// outlive it. Main thread only (the read buffer is shared by all).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_controller.h"
#include "input/input_devices.h"

namespace kvr {

class Win32GameController final : public Class<Win32GameController, InputController> {
public:
    static constexpr std::uint32_t class_id = InputController::class_id;
    static constexpr std::string_view script_name = "Win32GameController";
    static void register_members(script::MemberSet& set);  // win32_game_controller_members.cpp

    enum class AxisKind : std::int32_t { vector = 0, pair = 1, hat = 2 };

    struct AxisDescriptor {
        script::idstring name;
        AxisKind kind = AxisKind::vector;
        std::int32_t offset = 0;
        bool auto_range = true;
        std::array<float, 3> minimum{};
        std::array<float, 3> maximum{};
        float dead_zone = 0.1f;
    };

    Win32GameController(platform::InputDevices& devices, const platform::GameControllerInstance& instance);
    ~Win32GameController() override;

    std::string type() const override { return "win32_game_controller"; }
    std::string name() const override { return device_->instance_name(); }
    void update() override;
    void rumble(std::int32_t side, float amplitude, float duration) override;
    void stop_rumble(std::int32_t motors) override;
    std::string system_button_name(std::int32_t index) override;
    std::string system_axis_name(std::int32_t index, std::int32_t component) override;

    const std::vector<AxisDescriptor>& axis_descriptors() const { return descriptors_; }
    platform::GameControllerDevice& device() { return *device_; }

    // Script members.
    float axis_min(const script::Variant& axis, int component);
    float axis_max(const script::Variant& axis, int component);
    void set_axis_range(const script::Variant& axis, int component, float minimum, float maximum, bool auto_range);

private:
    // The descriptor the script names; throws TSError when there is none.
    AxisDescriptor& descriptor(const script::Variant& axis, int component);

    std::unique_ptr<platform::GameControllerDevice> device_;
    std::vector<AxisDescriptor> descriptors_;
};

}  // namespace kvr
