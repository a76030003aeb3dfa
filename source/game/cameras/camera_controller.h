// Camera controllers: what decides, once per frame, where the camera of one
// viewport stands and where it looks.
//
// A controller never writes the camera. It writes two vectors of the
// director that owns it (director.h): the camera position and the target
// position; the director reads them after the step and places the camera.
// The camera database (camera_database.h) makes controllers from their
// descriptions with the director's context record, which the controller
// keeps whole; the kinds of controller come from the registered camera
// kinds (camera_handlers.h).
//
// Every controller has eight tuning parameters (its ParameterControl list)
// that the placement services of its subclasses read. Scripts see
// "<CameraController>" with the members of camera_controller_members.cpp.
//
// Ownership: the director owns its controllers and deletes them with
// itself. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/cameras/parameter_control.h"
#include "script/class.h"
#include "utility/math/math_types.h"

class Director;

namespace kvr {
class Camera;
class Controller;
class Object3D;
class Timer;
class XMLNode;
}  // namespace kvr

// What a controller is made with: its director (the maker and owner), the
// camera, the camera's look-at target object (or none) and the camera's
// rotation controller of any kind (or none).
struct CameraControllerContext {
    Director* director = nullptr;
    kvr::Camera* camera = nullptr;
    kvr::Object3D* target = nullptr;
    kvr::Controller* rotation_controller = nullptr;
};

class CameraController : public kvr::Class<CameraController, ParameterControl, kvr::script::LibraryHelper> {
public:
    static constexpr std::uint32_t class_id = 0xb0f88e39;
    static constexpr std::string_view script_name = "CameraController";
    static void register_members(kvr::script::MemberSet& set);

    // An empty name and the eight parameters at their defaults.
    explicit CameraController(const CameraControllerContext& context);

    // The controller's class word ("target", "unit").
    virtual std::string type() const = 0;
    // The element's first "name" attribute (empty without one), then the
    // parameters. The camera database does not call it.
    virtual void load(const kvr::XMLNode& element);
    // The per-frame step, for the director's current controller.
    virtual void update() {}
    // Jump straight to the wanted placement on the next step.
    virtual void cut() {}
    // Stick input.
    virtual void input(float /*x*/, float /*y*/, bool /*snap*/) {}
    virtual void draw_debug() {}
    // The unit direction from the director's camera position to its target
    // position; (0, 0, 0) when they are closer than 0.0001.
    virtual kvr::Vector3 forward() const;
    // forward x (0, 0, 1), not normalised.
    virtual kvr::Vector3 right() const;
    // The timer the controller runs on: when it has one whose last step is
    // exactly 0, the director skips the controller's step. None here.
    virtual kvr::Timer* timer() const { return nullptr; }

    const CameraControllerContext& context() const { return context_; }
    const std::string& name() const { return name_; }
    // The director's camera position and target position.
    kvr::Vector3& position() const;
    kvr::Vector3& target_position() const;

    // Script members.
    void set_parameter_value(const std::string& name, const kvr::script::ScriptValue& value) { set(name, value); }
    kvr::script::ScriptValue get_parameter_value(const std::string& name) const { return get(name); }

    // The parameters, for the placement services of the subclasses.
    float camera_box_size = 0.0f;
    float collision_margin = 0.0f;
    std::int32_t phi_spin_resolution = 0;
    std::int32_t theta_spin_resolution = 0;
    float tilt_theta_min = 0.0f;
    float tilt_theta_max = 0.0f;
    float spin_r_close = 0.0f;
    std::int32_t slide_bounces = 0;

private:
    CameraControllerContext context_;
    std::string name_;
};
