// The script members of lights, after the scene node's.
#include "scene/light.h"

#include "script/member_binding.h"

namespace kvr {

void Light::register_members(script::MemberSet& set) {
    Object3D::register_members(set);
    set.add("color", &Light::color, &Light::set_color);
    set.add("final_color", &Light::final_color);
    set.add("far_range", &Light::far_range, &Light::set_far_range);
    set.add("spot_angle_start", &Light::spot_angle_start, &Light::set_spot_angle_start);
    set.add("spot_angle_end", &Light::spot_angle_end, &Light::set_spot_angle_end);
    set.add("enable", &Light::enable, &Light::set_enable);
    set.add("properties", &Light::properties, &Light::set_properties);
    set.add("set_ambient_cube_side", &Light::set_ambient_cube_side);
    set.add("ambient_cube_side", &Light::ambient_cube_side);
}

}  // namespace kvr
