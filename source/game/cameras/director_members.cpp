// The script members of the director.
#include "game/cameras/director.h"
#include "scene/camera.h"
#include "script/member_binding.h"

void Director::register_members(kvr::script::MemberSet& set) {
    set.add("make_camera", &Director::make_camera);
    set.add("set_camera", &Director::set_camera);
    set.add("release_camera", &Director::release_camera);
    set.add("position_as", &Director::position_as);
    set.add("shaker", &Director::shaker);
    set.add("set_zone_default", &Director::set_zone_default);
    set.add("add_camera_zone", &Director::add_camera_zone);
    set.add("update_zone", &Director::update_zone);
    set.add("cut", &Director::cut);
    set.add("input", &Director::input);
    set.add("camera", &Director::camera_controller);
}
