// The script members of target cameras: those of every camera controller,
// then their own; their "set_parameter" and "get_parameter" address the
// chains' controllers by name instead of the controller's parameters.
#include "game/cameras/target_camera.h"
#include "script/libraries/timer.h"
#include "script/member_binding.h"

void TargetCamera::register_members(kvr::script::MemberSet& set) {
    CameraController::register_members(set);
    set.add("set_camera", &TargetCamera::set_camera);
    set.add("set_target", &TargetCamera::set_target);
    set.add("get_camera", &TargetCamera::get_camera);
    set.add("get_target", &TargetCamera::get_target);
    set.add("set_both", &TargetCamera::set_both);
    set.add("set_ref_object", &TargetCamera::set_ref_object);
    set.add("set_parameter", &TargetCamera::set_parameter_of);
    set.add("get_parameter", &TargetCamera::get_parameter_of);
    set.add("set_camera_local_offset", &TargetCamera::set_camera_local_offset);
    set.add("set_target_local_offset", &TargetCamera::set_target_local_offset);
    set.add("set_camera_world_offset", &TargetCamera::set_camera_world_offset);
    set.add("set_target_world_offset", &TargetCamera::set_target_world_offset);
    set.add("set_timer", &TargetCamera::set_timer);
}
