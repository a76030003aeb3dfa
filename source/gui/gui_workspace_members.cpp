// The script members of GUI workspaces: the 2D transform of their layer
// (its "set_position" replaced by the world placement), then placement,
// movies, input and timing.
#include "gui/gui_workspace.h"
#include "gui/movie.h"
#include "input/input_controller.h"
#include "script/libraries/timer.h"
#include "script/member_binding.h"
#include "scene/object_3d.h"

namespace kvr::gui {

void Workspace::register_members(script::MemberSet& set) {
    Object2D::register_members(set);
    set.add("set_position", &Workspace::set_world_position);
    set.add("set_object", &Workspace::set_object);
    set.add("set_screen", &Workspace::set_screen);
    set.add("set_pixel", &Workspace::set_pixel);
    set.add("set_billboard", &Workspace::set_billboard);
    set.add("show", &Workspace::show);
    set.add("hide", &Workspace::hide);
    set.add("play", &Workspace::play);
    set.add("play_with_callback", &Workspace::play_with_callback);
    set.add("stop", &Workspace::stop);
    set.add("has_movie", &Workspace::has_movie);
    set.add("movie", &Workspace::movie);
    set.add("connect_controller", &Workspace::connect_controller);
    set.add_with_defaults("connect_mouse", &Workspace::connect_mouse,
                          {script::ScriptValue::from_number(1.0f), script::ScriptValue::from_number(0.0f)});
    set.add("disconnect_controller", &Workspace::disconnect_controller);
    set.add("controller", &Workspace::controller);
    set.add("set_mouse_pos", &Workspace::set_mouse_pos);
    set.add("set_mouse_pos_local", &Workspace::set_mouse_pos_local);
    set.add("mouse_mode", &Workspace::mouse_mode);
    set.add("set_mouse_mode", &Workspace::set_mouse_mode);
    set.add("set_mouse_follow_speed", &Workspace::set_mouse_follow_speed);
    set.add("set_mouse_clamp", &Workspace::set_mouse_clamp);
    set.add("clear_mouse_clamp", &Workspace::clear_mouse_clamp);
    set.add("mouse_pos", &Workspace::mouse_pos);
    set.add("mouse_pos_local", &Workspace::mouse_pos_local);
    set.add("local_to_world", &Workspace::local_to_world);
    set.add("world_to_local", &Workspace::world_to_local);
    set.add("set_timer", &Workspace::set_timer);
    set.add("set_button_repeat", &Workspace::set_button_repeat);
    set.add("set_button_repeat_for", &Workspace::set_button_repeat_for);
    set.add("set_frozen", &Workspace::set_frozen);
    set.add("set_cull_distance", &Workspace::set_cull_distance);
}

}  // namespace kvr::gui
