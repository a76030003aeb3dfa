// The script members of cameras, after the scene node's.
#include "scene/camera.h"

#include "script/member_binding.h"

namespace kvr {

void Camera::register_members(script::MemberSet& set) {
    Object3D::register_members(set);
    set.add({"target_dist",
             "a distance to the camera's target that the camera only stores and animates, in centimetres"},
            &Camera::target_dist, &Camera::set_target_dist);
    set.add({"fov", "its horizontal field of view, in degrees"}, &Camera::fov, &Camera::set_fov);
    set.add({"far_range", "the farthest view depth it draws, in centimetres"}, &Camera::far_range,
            &Camera::set_far_range);
    set.add({"near_range", "the nearest view depth it draws, in centimetres"}, &Camera::near_range,
            &Camera::set_near_range);
    // Scripts know the property under both spellings.
    set.add({"width_multiplyer", "as `width_multiplier`"}, &Camera::width_multiplier,
            &Camera::set_width_multiplier);
    set.add({"width_multiplier", "how much wider its field of view is than `fov` says (1: as said)"},
            &Camera::width_multiplier, &Camera::set_width_multiplier);
    set.add({"world_to_screen",
             "(point) the world point's screen x and y (-1 to 1 from the left top) and its view depth; (0, "
             "0, 0) at depth 0"},
            &Camera::world_to_screen);
    set.add({"screen_to_world",
             "(screen) the world point at the screen point (x, y from -1 to 1) and view depth (z)"},
            &Camera::screen_to_world);
    set.add({"debug_draw_frustum", "(r, g, b) draws the edges of its view volume this frame (colour 0-1)"},
            &Camera::debug_draw_frustum);
    set.add({"debug_draw_custom_clip_plane",
             "(depth, r, g, b) draws the view's rectangle at the view depth this frame (colour 0-1)"},
            &Camera::debug_draw_custom_clip_plane);
    set.add(
        {"set_projection_type", "(type) \"perspective\" or \"orthographic\"; any other name changes nothing"},
        &Camera::set_projection_type);
    set.add({"set_orthographic_screen",
             "(x_min, x_max, y_min, y_max) the view rectangle of the orthographic projection, in view units"},
            &Camera::set_orthographic_screen);
}

}  // namespace kvr
