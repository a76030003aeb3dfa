// The script members of lights, after the scene node's.
#include "scene/light.h"

#include "script/member_binding.h"

namespace kvr {

void Light::register_members(script::MemberSet& set) {
    Object3D::register_members(set);
    set.add({"color", "its colour, components 0-1; set by a script, animation no longer changes it"},
            &Light::color, &Light::set_color);
    set.add({"final_color", "its colour times its intensity (0 when off), as of its last update"},
            &Light::final_color);
    set.add({"far_range", "how far it reaches, in centimetres"}, &Light::far_range, &Light::set_far_range);
    set.add({"spot_angle_start", "a spot light's inner cone angle, where it starts to fade, in degrees"},
            &Light::spot_angle_start, &Light::set_spot_angle_start);
    set.add({"spot_angle_end", "a spot light's outer cone angle, where it ends, in degrees"},
            &Light::spot_angle_end, &Light::set_spot_angle_end);
    set.add({"enable", "whether it is on"}, &Light::enable, &Light::set_enable);
    set.add({"properties",
             "its kind (\"omni\", \"spot\", \"directional\", \"clipped_omni\", \"ambient_cube\") and flags "
             "(\"specular\", \"shadow_caster\", \"soft_shadow_caster\") joined by \"|\"; assigning adds "
             "flags and sets the kind"},
            &Light::properties, &Light::set_properties);
    set.add({"set_ambient_cube_side",
             "(side, rgb) the colour of one of the six sides (0-5) of an ambient-cube light, components 0-1"},
            &Light::set_ambient_cube_side);
    set.add({"ambient_cube_side", "(side) the colour of one of the six sides (0-5) of an ambient-cube light"},
            &Light::ambient_cube_side);
}

}  // namespace kvr
