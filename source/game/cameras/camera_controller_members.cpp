// The script members of camera controllers.
#include "game/cameras/camera_controller.h"
#include "script/member_binding.h"

void CameraController::register_members(kvr::script::MemberSet& set) {
    set.add("type", &CameraController::type);
    set.add("set_parameter", &CameraController::set_parameter_value);
    set.add("get_parameter", &CameraController::get_parameter_value);
    set.add("forward", &CameraController::forward);
    set.add("right", &CameraController::right);
    set.add("position", &CameraController::position);
    set.add("target_position", &CameraController::target_position);
}
