// The script members of cameras, after the scene node's.
#include "scene/camera.h"

#include "script/member_binding.h"

namespace kvr {

void Camera::register_members(script::MemberSet& set) {
    Object3D::register_members(set);
    set.add("target_dist", &Camera::target_dist, &Camera::set_target_dist);
    set.add("fov", &Camera::fov, &Camera::set_fov);
    set.add("far_range", &Camera::far_range, &Camera::set_far_range);
    set.add("near_range", &Camera::near_range, &Camera::set_near_range);
    // Scripts know the property under both spellings.
    set.add("width_multiplyer", &Camera::width_multiplier, &Camera::set_width_multiplier);
    set.add("width_multiplier", &Camera::width_multiplier, &Camera::set_width_multiplier);
    set.add("world_to_screen", &Camera::world_to_screen);
    set.add("screen_to_world", &Camera::screen_to_world);
    set.add("debug_draw_frustum", &Camera::debug_draw_frustum);
    set.add("debug_draw_custom_clip_plane", &Camera::debug_draw_custom_clip_plane);
    set.add("set_projection_type", &Camera::set_projection_type);
    set.add("set_orthographic_screen", &Camera::set_orthographic_screen);
}

}  // namespace kvr
