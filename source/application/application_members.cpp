// The script members of the application, in the order scripts have always
// seen them.
#include "application/application.h"
#include "application/game_viewports.h"
#include "application/script_textures.h"
#include "gui/framework/movie.h"
#include "gui/reels/gui_trigger.h"

#include "online/stats_block.h"
#include "script/libraries/timed_callbacks.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"

using kvr::script::ScriptValue;

kvr::gui::Movie* Application::get_running_movie() const { return kvr::gui::running_movie(); }

void Application::register_members(kvr::script::MemberSet& set) {
    set.add({"send_oxa_stats", "(event, data) sends a usage-tracking event with its data"},
            &Application::send_usage_event);
    set.add({"debug", "(value...) takes each argument's text and shows nothing"}, &Application::debug);
    set.add({"push_debug_scope", "(name) pushes a name on the debug scope stack, which nothing shows"},
            &Application::push_debug_scope);
    set.add({"pop_debug_scope", "pops the debug scope stack; nothing when it is empty"},
            &Application::pop_debug_scope);
    set.add({"error", "(value...) takes each argument's text and shows nothing"}, &Application::error);
    set.add({"reset_profiler", "nothing (kept for old scripts)"}, &Application::reset_profiler);
    set.add_with_defaults(
        {"exec",
         "(level, bundle) loads the level (a path below the data folder) at the start of the next frame, "
         "with the bundle of that name (empty: the level's); an empty level cancels"},
        &Application::exec, {ScriptValue::from_string("")});
    set.add({"running", "the running level's name"}, &Application::running);
    set.add(
        {"context", "the context's name (its file name without extension); empty before the context is read"},
        &Application::context);
    set.add({"debug_build", "false"}, &Application::debug_build);
    set.add({"reset_timers",
             "sets the `wall` and `main` timers and their children to 0, the idle time to 0, and resets the "
             "three callback lists"},
            &Application::reset_timers);
    set.add({"make_statsblock",
             "(name, template) a new stats block copied from the template, kept under the name (replacing "
             "one of that name); void for an unknown template"},
            &Application::make_statsblock);
    set.add({"remove_statsblock", "(name) deletes the stats block kept under the name"},
            &Application::remove_statsblock);
    set.add({"clear_statsblocks", "deletes every stats block kept by name"}, &Application::clear_statsblocks);
    set.add({"get_statsblock", "(name) the stats block kept under the name; void when there is none"},
            &Application::get_statsblock);
    set.add({"tc_running", "the timed callbacks that move with the game timer while the game runs"},
            &Application::running_callbacks);
    set.add({"tc_paused", "the timed callbacks that move with the main timer while the game is paused"},
            &Application::paused_callbacks);
    set.add({"tc_both", "the timed callbacks that move with the main timer, paused or not"},
            &Application::both_callbacks);
    set.add({"load_render_templates", "(file) loads the render templates of the XML file"},
            &Application::load_render_templates);
    set.add({"unload_render_templates", "(file) unloads the render templates of the XML file"},
            &Application::unload_render_templates);
    set.add({"load_shader_config",
             "(name) loads the shader library of the name (its last extension dropped); one that cannot be "
             "read changes nothing"},
            &Application::load_shader_config);
    set.add({"unload_shader_config", "(name) unloads the shader library of the name"},
            &Application::unload_shader_config);
    set.add({"set_post_processor_effect",
             "(post_processor, effect) makes a new instance of the named effect the post processor's current "
             "one and answers it; void when either is unknown"},
            &Application::set_post_processor_effect);
    set.add({"get_post_processor_effect",
             "(post_processor) the post processor's current effect instance; void for an unknown name"},
            &Application::get_post_processor_effect);
    set.add({"get_post_processor_effect_name",
             "(post_processor) the name of the post processor's current effect; empty for an unknown name"},
            &Application::get_post_processor_effect_name);
    set.add({"reload_post_processor", "(post_processor) reads the post processor's file again"},
            &Application::reload_post_processor);
    set.add({"draw_line",
             "(from, to, r, g, b) draws a debug line this frame (colour 0-1); while paused, the last running "
             "frame's lines stay and new ones are dropped"},
            &Application::draw_line);
    set.add_with_defaults(
        {"draw_circle",
         "(centre, radius, r, g, b, axis) draws a debug circle about the axis this frame, as `draw_line`"},
        &Application::draw_circle, {ScriptValue::from_vector3(kvr::Vector3{0.0f, 0.0f, 1.0f})});
    set.add(
        {"draw_rotation",
         "(position, rotation) draws the rotation's axes this frame, 100 cm long: x red, y green, z blue"},
        &Application::draw_rotation);
    set.add({"draw_sphere", "(centre, radius, r, g, b) draws a debug sphere this frame, as `draw_line`"},
            &Application::draw_sphere);
    set.add({"draw_cylinder",
             "(a, b, radius, r, g, b) draws a debug cylinder from a to b this frame, as `draw_line`"},
            &Application::draw_cylinder);
    set.add({"draw_cone",
             "(apex, base, radius, r, g, b) draws a debug cone from its apex to the centre of its base this "
             "frame, as `draw_line`"},
            &Application::draw_cone);
    set.add({"draw",
             "(object, r, g, b) draws a unit's or scene object's bounding box, or a physics object's shape, "
             "this frame; nothing for other values"},
            &Application::draw);
    set.add({"draw_line_unpaused", "(from, to, r, g, b) draws a debug line this frame, paused or not"},
            &Application::draw_line_unpaused);
    set.add(
        {"draw_sphere_unpaused", "(centre, radius, r, g, b) draws a debug sphere this frame, paused or not"},
        &Application::draw_sphere_unpaused);
    set.add({"pause_ai", "always false; assigning changes nothing"}, &Application::pause_ai,
            &Application::set_pause_ai);
    set.add(
        {"levels_xml", "the levels document: each level.xml of the levels folder; void before it is read"},
        &Application::levels_document);
    set.add({"reload_levels_xml", "reads the levels folder's level.xml files again"},
            &Application::reload_levels_xml);
    set.add({"set_pause", "(pause) pauses or resumes the game from the start of the next frame"},
            &Application::set_pause);
    set.add({"paused", "whether the game is paused"}, &Application::is_paused);
    set.add({"create_world_viewport",
             "(left, top, width, height) a new viewport for the world scene over the rectangle, in fractions "
             "(0-1) of the viewport it is drawn in"},
            &Application::create_world_viewport);
    set.add({"create_faroptic_viewport",
             "(left, top, width, height) a new viewport for a far-optic (zoomed) view over the rectangle, in "
             "fractions (0-1)"},
            &Application::create_faroptic_viewport);
    set.add(
        {"create_scene_viewport",
         "(left, top, width, height) a new viewport for any scene over the rectangle, in fractions (0-1)"},
        &Application::create_scene_viewport);
    set.add({"create_texture",
             "(kind, width, height) a new A8R8G8B8 \"render_target\" or \"texture\" of 1 to 8192 pixels a "
             "side; void for another kind"},
            &Application::create_texture, kvr::script::Arity{3, 3});
    set.add({"profile_step", "(name) nothing (kept for old scripts)"}, &Application::profile_step);
    set.add({"profile_end_step", "nothing (kept for old scripts)"}, &Application::profile_end_step);
    set.add({"time", "the game timer's time, in seconds"}, &Application::time);
    set.add({"editor", "whether the context runs the editor"}, &Application::editor);
    set.add({"mode", "the context's mode (\"normal\" or \"editor\")"}, &Application::mode);
    set.add({"lock_framerate",
             "(mode) records a frame-rate lock mode of 0 to 4 (others are ignored); nothing acts on it"},
            &Application::lock_framerate);
    set.add({"render",
             "(scene, viewport, [texture]) draws the named scene through the viewport into the screen, or "
             "into the render-target texture"},
            &Application::render, kvr::script::Arity{2, 3});
    set.add_with_defaults({"break", "(code) nothing (kept for old scripts)"}, &Application::debug_break,
                          {ScriptValue::from_number(0.0f)});
    set.add({"stack_dump", "nothing visible (kept for old scripts)"}, &Application::stack_dump);
    set.add({"quit", "ends the game after this frame"}, &Application::quit);
    set.add({"throw_exception", "(message) raises a script error with the message"},
            &Application::throw_exception);
    set.add({"add_to_dynamic_texture_scope",
             "(file) loads the textures the file lists into the dynamic texture scope"},
            &Application::add_to_dynamic_texture_scope);
    set.add({"unload_dynamic_texture_scope", "unloads the dynamic texture scope's textures"},
            &Application::unload_dynamic_texture_scope);
    set.add({"load_global_material_manager", "loads the global materials the context names"},
            &Application::load_global_material_manager);
    set.add_with_defaults(
        {"date", "(format) the local time as strftime's format writes it (\"%Y-%m-%d %H:%M\" when empty)"},
        &Application::date, {ScriptValue::from_string("")});
    set.add({"running_movie",
             "the GUI movie whose trigger fired last; void before any trigger or once it is gone"},
            &Application::get_running_movie);
    set.add({"set_back_buffer_clear", "(clear) nothing (kept for old scripts)"},
            &Application::set_back_buffer_clear);
    set.add({"set_clear_color", "(rgb) the colour the screen is cleared to, components 0-1"},
            &Application::set_clear_color);
    set.add({"screen_resolution", "the screen's size in pixels, as a vector (width, height, 0)"},
            &Application::screen_resolution);
    set.add({"apply_render_settings",
             "sets the display mode and brightness of the render settings block (RenderSettings)"},
            &Application::apply_render_settings);
    set.add({"render_settings_dirty", "whether the render settings changed since they were last applied"},
            &Application::settings_dirty);
    set.add({"autodetect_render_settings",
             "writes quality choices that suit the graphics card into the render settings block"},
            &Application::autodetect_render_settings);
    set.add({"host_name", "the computer's name; \"unknown\" when the system does not tell"},
            &Application::host_name);
    set.add({"system",
             "(command, wait) runs the program (split at blanks, double quotes grouping; no shell) in the "
             "data folder: -1 when it cannot start, 1 when not waiting, else its exit code"},
            &Application::system);
    set.add({"set_mode",
             "(width, height, [fullscreen], [refresh_rate]) sets the display mode (the refresh rate, in "
             "hertz, only for full screen); an error when the device refuses it"},
            &Application::set_mode);
    set.add({"set_brightness",
             "(brightness) sets the display's gamma ramp to brightness times the identity (1: unchanged)"},
            &Application::set_brightness);
    set.add({"set_gamma_ramp",
             "(red, green, blue) sets the display's gamma ramp: three vectors of at least 256 numbers 0-1"},
            &Application::set_gamma_ramp);
    set.add({"get_gamma_ramp",
             "(red, green, blue) fills three vectors with the display's gamma ramp, 256 numbers 0-1 each"},
            &Application::get_gamma_ramp);
    set.add({"console_command", "(line) runs the line as a developer console command"},
            &Application::console_command);
    set.add({"version", "the engine's version text"}, &Application::version);
    set.add({"stats", "(name, value) nothing (kept for old scripts)"}, &Application::stats);
    set.add({"get_clipboard", "the clipboard's text"}, &Application::get_clipboard);
    set.add({"set_clipboard", "(text) puts the text on the clipboard"}, &Application::set_clipboard);
    set.add({"disable_sound", "replaces the sound device with the silent one"}, &Application::disable_sound);
    set.add(
        {"enable_sound",
         "makes the sound device the sound settings choose (the silent one for \"nil\" or when none starts)"},
        &Application::enable_sound);
    set.add({"restart_sound", "`disable_sound`, then `enable_sound`; ambient and looping sounds start again"},
            &Application::restart_sound);
    set.add({"get_system_volume", "the computer's master volume, 0-1"}, &Application::get_system_volume);
    set.add({"set_system_volume", "(volume) sets the computer's master volume, 0-1"},
            &Application::set_system_volume);
    set.add({"last_camera_position", "where the world's main camera was last drawn from"},
            &Application::camera_position);
    set.add(
        {"render_info",
         "(receiver) keeps the receiver and starts a new list of render information; nothing calls it yet"},
        &Application::set_render_info);
    set.add({"batch_count", "0: nothing measures it"}, &Application::batches);
    set.add({"triangle_count", "0: nothing measures it"}, &Application::triangles);
    set.add({"texture_switches", "0: nothing measures it"}, &Application::switches);
    set.add({"fps", "0: nothing measures it"}, &Application::frames_per_second);
    set.add({"stall_log_size", "0 (kept for old scripts)"}, &Application::stall_log_size);
    set.add({"stall_log_message", "(index) the empty text (kept for old scripts)"},
            &Application::stall_log_message);
    set.add({"stall_log_age", "(index) 0 (kept for old scripts)"}, &Application::stall_log_age);
    set.add({"clean",
             "(value) sets every member of a script instance to void (breaking cycles); nothing for other "
             "values"},
            &Application::clean);
}
