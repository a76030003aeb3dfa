// The script members of unit cameras: their own, then those of every
// camera controller.
#include "game/cameras/unit_camera.h"
#include "script/member_binding.h"

void UnitCamera::register_members(kvr::script::MemberSet& set) {
    set.add({"unit", "the unit it follows; void when none"}, &UnitCamera::unit);
    set.add({"set_unit", "(unit) the unit it follows"}, &UnitCamera::set_unit);
    set.add({"target_offset", "where above the unit it looks, relative to the unit"},
            &UnitCamera::target_offset, &UnitCamera::set_target_offset);
    set.add({"camera_distance", "how far the camera stays from the point it looks at, in centimetres"},
            &UnitCamera::camera_distance, &UnitCamera::set_camera_distance);
    set.add({"tilt_angle", "how far above the horizontal the camera looks down from, in radians"},
            &UnitCamera::tilt_angle, &UnitCamera::set_tilt_angle);
    CameraController::register_members(set);
}
