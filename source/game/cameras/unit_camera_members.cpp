// The script members of unit cameras: their own, then those of every
// camera controller.
#include "game/cameras/unit_camera.h"
#include "script/member_binding.h"

void UnitCamera::register_members(kvr::script::MemberSet& set) {
    set.add("unit", &UnitCamera::unit);
    set.add("set_unit", &UnitCamera::set_unit);
    set.add("target_offset", &UnitCamera::target_offset, &UnitCamera::set_target_offset);
    set.add("camera_distance", &UnitCamera::camera_distance, &UnitCamera::set_camera_distance);
    set.add("tilt_angle", &UnitCamera::tilt_angle, &UnitCamera::set_tilt_angle);
    CameraController::register_members(set);
}
