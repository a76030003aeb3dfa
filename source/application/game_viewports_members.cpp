// The script members of the game viewports.
#include "application/game_viewports.h"
#include "game/cameras/director.h"
#include "online/stats_block.h"
#include "scene/camera.h"
#include "script/member_binding.h"

namespace {

void add_camera(kvr::script::MemberSet& set) {
    set.add("camera", &ApplicationViewPort::camera, &ApplicationViewPort::set_camera);
}

}  // namespace

void ApplicationViewPort::register_members(kvr::script::MemberSet& set) {
    set.add("set_dimensions", &ApplicationViewPort::set_dimensions);
    set.add("get_saferect", &ApplicationViewPort::get_saferect);
    set.add("get_rect", &ApplicationViewPort::get_rect);
    set.add("get_width_multiplier", &ApplicationViewPort::get_width_multiplier);
    set.add("get_width_multiplyer", &ApplicationViewPort::get_width_multiplier);
}

void WorldViewPort::register_members(kvr::script::MemberSet& set) {
    ApplicationViewPort::register_members(set);
    add_camera(set);
    set.add("listener_active", &WorldViewPort::listener_active, &WorldViewPort::set_listener_active);
    set.add("set_camera_listener", &WorldViewPort::set_camera_listener);
    set.add("set_unit_listener", &WorldViewPort::set_unit_listener);
    set.add("director", &WorldViewPort::director);
}

void FaropticViewPort::register_members(kvr::script::MemberSet& set) {
    ApplicationViewPort::register_members(set);
    add_camera(set);
    set.add("director", &FaropticViewPort::director);
}

void SceneViewPort::register_members(kvr::script::MemberSet& set) {
    ApplicationViewPort::register_members(set);
    add_camera(set);
    set.add("director", &SceneViewPort::director);
}
