// The script members of the game viewports.
#include "application/game_viewports.h"
#include "game/cameras/director.h"
#include "online/stats_block.h"
#include "scene/camera.h"
#include "script/member_binding.h"

namespace {

void add_camera(kvr::script::MemberSet& set) {
    set.add({"camera", "the camera the viewport shows; void when none is set or its owner destroyed it"},
            &ApplicationViewPort::camera, &ApplicationViewPort::set_camera);
}

}  // namespace

void ApplicationViewPort::register_members(kvr::script::MemberSet& set) {
    set.add({"set_dimensions",
             "(left, top, width, height) places the viewport, in fractions (0-1) of the screen"},
            &ApplicationViewPort::set_dimensions);
    set.add({"get_saferect",
             "the viewport's part inside the screen's safe area as a stats block: `x`, `y`, `w`, `h` in view "
             "units (the screen 2 high, centred on 0) and `px`, `py`, `pw`, `ph` in pixels"},
            &ApplicationViewPort::get_saferect);
    set.add({"get_rect",
             "the viewport's rectangle as a stats block: `x`, `y`, `w`, `h` in view units (the screen 2 "
             "high, centred on 0) and `px`, `py`, `pw`, `ph` in pixels"},
            &ApplicationViewPort::get_rect);
    set.add(
        {"get_width_multiplier", "its width over its height, as fractions of the screen; 0 without height"},
        &ApplicationViewPort::get_width_multiplier);
    set.add({"get_width_multiplyer", "as `get_width_multiplier`"},
            &ApplicationViewPort::get_width_multiplier);
}

void WorldViewPort::register_members(kvr::script::MemberSet& set) {
    ApplicationViewPort::register_members(set);
    add_camera(set);
    set.add({"listener_active", "whether this viewport places the sound listener"},
            &WorldViewPort::listener_active, &WorldViewPort::set_listener_active);
    set.add({"set_camera_listener", "puts the sound listener at the camera, facing its view"},
            &WorldViewPort::set_camera_listener);
    set.add({"set_unit_listener",
             "(unit) puts the sound listener at the unit, facing the camera's levelled view; void changes "
             "nothing"},
            &WorldViewPort::set_unit_listener);
    set.add({"director", "the camera director that moves this viewport's camera"}, &WorldViewPort::director);
}

void FaropticViewPort::register_members(kvr::script::MemberSet& set) {
    ApplicationViewPort::register_members(set);
    add_camera(set);
    set.add({"director", "the camera director that moves this viewport's camera"},
            &FaropticViewPort::director);
}

void SceneViewPort::register_members(kvr::script::MemberSet& set) {
    ApplicationViewPort::register_members(set);
    add_camera(set);
    set.add({"director", "the camera director that moves this viewport's camera"}, &SceneViewPort::director);
}
