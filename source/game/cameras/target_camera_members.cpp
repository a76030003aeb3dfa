// The script members of target cameras: those of every camera controller,
// then their own; their "set_parameter" and "get_parameter" address the
// chains' controllers by name instead of the controller's parameters.
#include "game/cameras/target_camera.h"
#include "script/libraries/timer.h"
#include "script/member_binding.h"

void TargetCamera::register_members(kvr::script::MemberSet& set) {
    CameraController::register_members(set);
    set.add({"set_camera", "(thing) what the camera follows: a scene object, a unit, a position, or void"},
            &TargetCamera::set_camera);
    set.add({"set_target", "(thing) what the camera looks at: a scene object, a unit, a position, or void"},
            &TargetCamera::set_target);
    set.add({"get_camera", "what the camera follows"}, &TargetCamera::get_camera);
    set.add({"get_target", "what the camera looks at"}, &TargetCamera::get_target);
    set.add({"set_both", "(thing) what the camera follows and looks at"}, &TargetCamera::set_both);
    set.add({"set_ref_object",
             "(index, thing) the reference frame of that index the chains' controllers may use"},
            &TargetCamera::set_ref_object);
    set.add({"set_parameter",
             "(controller, parameter, value) sets a parameter of the named controller of its chains"},
            &TargetCamera::set_parameter_of);
    set.add({"get_parameter", "(controller, parameter) a parameter of the named controller of its chains"},
            &TargetCamera::get_parameter_of);
    set.add({"set_camera_local_offset",
             "(offset) moves the camera chain's anchor along the followed thing's axes"},
            &TargetCamera::set_camera_local_offset);
    set.add({"set_target_local_offset",
             "(offset) moves the target chain's anchor along the looked-at thing's axes"},
            &TargetCamera::set_target_local_offset);
    set.add({"set_camera_world_offset", "(offset) moves the camera chain's anchor in world axes"},
            &TargetCamera::set_camera_world_offset);
    set.add({"set_target_world_offset", "(offset) moves the target chain's anchor in world axes"},
            &TargetCamera::set_target_world_offset);
    set.add({"set_timer", "(timer) the timer it runs on (one that stepped 0 stops it)"},
            &TargetCamera::set_timer);
}
