// The script members of GUI workspaces: the 2D transform of their layer
// (its "set_position" replaced by the world placement), then placement,
// movies, input and timing.
#include "gui/framework/gui_workspace.h"
#include "gui/framework/movie.h"
#include "input/input_controller.h"
#include "scene/object_3d.h"
#include "script/libraries/timer.h"
#include "script/member_binding.h"

namespace kvr::gui {

void Workspace::register_members(script::MemberSet& set) {
    Object2D::register_members(set);
    set.add(
        {"set_position",
         "(origin, x_axis, y_axis) places it in the world: its square spans the two edges from the origin"},
        &Workspace::set_world_position);
    set.add({"set_object",
             "(object, offset) places it on the scene object, spanning its bounding box's width and height, "
             "moved by the offset"},
            &Workspace::set_object);
    set.add({"set_screen",
             "(x, y, width, height) places it over a rectangle of the screen, in fractions (0-1) from the "
             "top left"},
            &Workspace::set_screen);
    set.add({"set_pixel", "(x, y) places it at the screen pixel, one unit a pixel"}, &Workspace::set_pixel);
    set.add(
        {"set_billboard", "(billboard) whether a workspace in the world turns about z to face the camera"},
        &Workspace::set_billboard);
    set.add({"show", "shows it"}, &Workspace::show);
    set.add({"hide", "hides it: its movie stands still"}, &Workspace::hide);
    set.add({"play",
             "(movie) plays the named movie from its next update; void for a name the movie library does not "
             "hold"},
            &Workspace::play);
    set.add({"play_with_callback",
             "(movie, callback_object) as `play`, with the object whose members the movie calls back"},
            &Workspace::play_with_callback);
    set.add({"stop", "ends its movie at its next update"}, &Workspace::stop);
    set.add({"has_movie", "whether a movie plays on it"}, &Workspace::has_movie);
    set.add({"movie", "the movie playing on it; void when none"}, &Workspace::movie);
    set.add({"connect_controller",
             "(controller, [direction_group...]) sends the controller's buttons to the movie; a game pad's "
             "direction pad, or the direction groups given (0 the left stick, 1 the right stick, 2 the pad), "
             "become the buttons \"left\", \"right\", \"up\" and \"down\""},
            &Workspace::connect_controller, script::Arity{1, script::Arity::any});
    set.add_with_defaults({"connect_mouse",
                           "(controller, speed, acceleration) moves its pointer with the controller (usually "
                           "the mouse) and sends its buttons to the movie"},
                          &Workspace::connect_mouse,
                          {script::ScriptValue::from_number(1.0f), script::ScriptValue::from_number(0.0f)});
    set.add({"disconnect_controller", "(controller) stops reading the controller"},
            &Workspace::disconnect_controller);
    set.add({"controller", "(index) the controller of the index-th connection; void outside them"},
            &Workspace::controller);
    set.add(
        {"set_mouse_pos",
         "(position) moves the pointer towards the world point (at the follow speed), kept inside its clamp"},
        &Workspace::set_mouse_pos);
    set.add({"set_mouse_pos_local", "(position) as `set_mouse_pos`, in its own units"},
            &Workspace::set_mouse_pos_local);
    set.add({"mouse_mode", "whether the movie follows the pointer"}, &Workspace::mouse_mode);
    set.add({"set_mouse_mode", "(on) whether the movie follows the pointer"}, &Workspace::set_mouse_mode);
    set.add({"set_mouse_follow_speed",
             "(speed) the share (0-1) of the way the pointer moves to its target each time"},
            &Workspace::set_mouse_follow_speed);
    set.add({"set_mouse_clamp",
             "(min_x, min_y, max_x, max_y) the rectangle, in its own units, the pointer stays in"},
            &Workspace::set_mouse_clamp);
    set.add({"clear_mouse_clamp", "lets the pointer go anywhere"}, &Workspace::clear_mouse_clamp);
    set.add({"mouse_pos", "the pointer's world position"}, &Workspace::mouse_pos);
    set.add({"mouse_pos_local", "the pointer's position in its own units"}, &Workspace::mouse_pos_local);
    set.add({"local_to_world", "(point) its local point in world space"}, &Workspace::local_to_world);
    set.add({"world_to_local", "(point) the world point in its local space"}, &Workspace::world_to_local);
    set.add({"set_timer", "(timer) the timer its movie runs by (30 frames a second)"}, &Workspace::set_timer);
    set.add({"set_button_repeat",
             "(delay, interval) a held button repeats after delay seconds, then every interval seconds"},
            &Workspace::set_button_repeat);
    set.add({"set_button_repeat_for",
             "(button, delay, interval) as `set_button_repeat`, for the named button only"},
            &Workspace::set_button_repeat_for);
    set.add({"set_frozen", "(frozen) frozen, its movie stops after two more updates and is only drawn"},
            &Workspace::set_frozen);
    set.add(
        {"set_cull_distance",
         "(distance) beyond this distance from the camera, in centimetres, it is neither drawn nor updated"},
        &Workspace::set_cull_distance);
}

}  // namespace kvr::gui
