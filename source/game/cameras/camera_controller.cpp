#include "game/cameras/camera_controller.h"

#include "game/cameras/director.h"
#include "scene/camera.h"
#include "script/interned_name.h"
#include "utility/text/idstring.h"
#include "xml/xml_node.h"

CameraControllerContext::CameraControllerContext(Director* maker, kvr::Camera* placed,
                                                 kvr::Object3D* looked_at, kvr::Controller* rotation)
    : director(maker), camera(placed), target(looked_at), rotation_controller(rotation) {}

CameraController::CameraController(const CameraControllerContext& context) : context_(context) {
    add_float("camera_box_size", &camera_box_size, 30.0f, "");
    add_float("collision_margin", &collision_margin, 1.0f, "extra margin used in collisions (for numerical stability)");
    add_int("phi_spin_resolution", &phi_spin_resolution, 32, "");
    add_int("theta_spin_resolution", &theta_spin_resolution, 16, "");
    add_float("tilt_theta_min", &tilt_theta_min, -0.3f, "");
    add_float("tilt_theta_max", &tilt_theta_max, 1.1f, "");
    add_float("spin_r_close", &spin_r_close, 30.0f, "");
    add_int("slide_bounces", &slide_bounces, 4, "");
}

void CameraController::load(const kvr::XMLNode& element) {
    name_.clear();
    element.read_string(name_, kvr::script::interned<"name">());
    ParameterControl::load(element);
}

kvr::Vector3& CameraController::position() const { return context_.director->position(); }

kvr::Vector3& CameraController::target_position() const { return context_.director->target_position(); }

kvr::Vector3 CameraController::forward() const {
    const kvr::Vector3 way = target_position() - position();
    const float length = way.length();
    if (length < 0.0001f) return {};
    return way / length;
}

kvr::Vector3 CameraController::right() const {
    const kvr::Vector3 f = forward();
    return {f.y, -f.x, 0.0f};
}
