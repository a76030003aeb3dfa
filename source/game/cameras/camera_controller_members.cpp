// The script members of camera controllers.
#include "game/cameras/camera_controller.h"
#include "script/member_binding.h"

void CameraController::register_members(kvr::script::MemberSet& set) {
    set.add({"type", "the controller's kind (\"target\", \"unit\")"}, &CameraController::type);
    set.add({"set_parameter",
             "(name, value) sets one of its tuning parameters (\"camera_box_size\", \"collision_margin\", "
             "\"tilt_theta_min\"...)"},
            &CameraController::set_parameter_value);
    set.add({"get_parameter", "(name) one of its tuning parameters"}, &CameraController::get_parameter_value);
    set.add({"forward", "the unit direction from the camera to the point it looks at; zero when they meet"},
            &CameraController::forward);
    set.add({"right", "forward x (0, 0, 1), not normalised"}, &CameraController::right);
    set.add({"position", "where it places the camera"}, &CameraController::position);
    set.add({"target_position", "the point it makes the camera look at"}, &CameraController::target_position);
}
