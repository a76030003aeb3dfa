// The script members of the application, in the order scripts have always
// seen them.
#include "application/application.h"
#include "application/game_viewports.h"
#include "application/script_textures.h"
#include "gui/gui_trigger.h"
#include "gui/movie.h"

#include "online/stats_block.h"
#include "script/libraries/timed_callbacks.h"
#include "script/member_binding.h"
#include "xml/xml_node.h"

using kvr::script::ScriptValue;

kvr::gui::Movie* Application::get_running_movie() const { return kvr::gui::running_movie(); }

void Application::register_members(kvr::script::MemberSet& set) {
    set.add("send_oxa_stats", &Application::send_usage_event);
    set.add("debug", &Application::debug);
    set.add("push_debug_scope", &Application::push_debug_scope);
    set.add("pop_debug_scope", &Application::pop_debug_scope);
    set.add("error", &Application::error);
    set.add("reset_profiler", &Application::reset_profiler);
    set.add_with_defaults("exec", &Application::exec, {ScriptValue::from_string("")});
    set.add("running", &Application::running);
    set.add("context", &Application::context);
    set.add("debug_build", &Application::debug_build);
    set.add("reset_timers", &Application::reset_timers);
    set.add("make_statsblock", &Application::make_statsblock);
    set.add("remove_statsblock", &Application::remove_statsblock);
    set.add("clear_statsblocks", &Application::clear_statsblocks);
    set.add("get_statsblock", &Application::get_statsblock);
    set.add("tc_running", &Application::running_callbacks);
    set.add("tc_paused", &Application::paused_callbacks);
    set.add("tc_both", &Application::both_callbacks);
    set.add("load_render_templates", &Application::load_render_templates);
    set.add("unload_render_templates", &Application::unload_render_templates);
    set.add("load_shader_config", &Application::load_shader_config);
    set.add("unload_shader_config", &Application::unload_shader_config);
    set.add("set_post_processor_effect", &Application::set_post_processor_effect);
    set.add("get_post_processor_effect", &Application::get_post_processor_effect);
    set.add("get_post_processor_effect_name", &Application::get_post_processor_effect_name);
    set.add("reload_post_processor", &Application::reload_post_processor);
    set.add("draw_line", &Application::draw_line);
    set.add_with_defaults("draw_circle", &Application::draw_circle,
                          {ScriptValue::from_vector3(kvr::Vector3{0.0f, 0.0f, 1.0f})});
    set.add("draw_rotation", &Application::draw_rotation);
    set.add("draw_sphere", &Application::draw_sphere);
    set.add("draw_cylinder", &Application::draw_cylinder);
    set.add("draw_cone", &Application::draw_cone);
    set.add("draw", &Application::draw);
    set.add("draw_line_unpaused", &Application::draw_line_unpaused);
    set.add("draw_sphere_unpaused", &Application::draw_sphere_unpaused);
    set.add("pause_ai", &Application::pause_ai, &Application::set_pause_ai);
    set.add("levels_xml", &Application::levels_document);
    set.add("reload_levels_xml", &Application::reload_levels_xml);
    set.add("set_pause", &Application::set_pause);
    set.add("paused", &Application::is_paused);
    set.add("create_world_viewport", &Application::create_world_viewport);
    set.add("create_faroptic_viewport", &Application::create_faroptic_viewport);
    set.add("create_scene_viewport", &Application::create_scene_viewport);
    set.add("create_texture", &Application::create_texture);
    set.add("profile_step", &Application::profile_step);
    set.add("profile_end_step", &Application::profile_end_step);
    set.add("time", &Application::time);
    set.add("editor", &Application::editor);
    set.add("mode", &Application::mode);
    set.add("lock_framerate", &Application::lock_framerate);
    set.add("render", &Application::render);
    set.add_with_defaults("break", &Application::debug_break, {ScriptValue::from_number(0.0f)});
    set.add("stack_dump", &Application::stack_dump);
    set.add("quit", &Application::quit);
    set.add("throw_exception", &Application::throw_exception);
    set.add("add_to_dynamic_texture_scope", &Application::add_to_dynamic_texture_scope);
    set.add("unload_dynamic_texture_scope", &Application::unload_dynamic_texture_scope);
    set.add("load_global_material_manager", &Application::load_global_material_manager);
    set.add_with_defaults("date", &Application::date, {ScriptValue::from_string("")});
    set.add("running_movie", &Application::get_running_movie);
    set.add("set_back_buffer_clear", &Application::set_back_buffer_clear);
    set.add("set_clear_color", &Application::set_clear_color);
    set.add("screen_resolution", &Application::screen_resolution);
    set.add("apply_render_settings", &Application::apply_render_settings);
    set.add("render_settings_dirty", &Application::settings_dirty);
    set.add("autodetect_render_settings", &Application::autodetect_render_settings);
    set.add("host_name", &Application::host_name);
    set.add("system", &Application::system);
    set.add("set_mode", &Application::set_mode);
    set.add("set_brightness", &Application::set_brightness);
    set.add("set_gamma_ramp", &Application::set_gamma_ramp);
    set.add("get_gamma_ramp", &Application::get_gamma_ramp);
    set.add("console_command", &Application::console_command);
    set.add("version", &Application::version);
    set.add("stats", &Application::stats);
    set.add("get_clipboard", &Application::get_clipboard);
    set.add("set_clipboard", &Application::set_clipboard);
    set.add("disable_sound", &Application::disable_sound);
    set.add("enable_sound", &Application::enable_sound);
    set.add("restart_sound", &Application::restart_sound);
    set.add("get_system_volume", &Application::get_system_volume);
    set.add("set_system_volume", &Application::set_system_volume);
    set.add("last_camera_position", &Application::camera_position);
    set.add("render_info", &Application::set_render_info);
    set.add("batch_count", &Application::batches);
    set.add("triangle_count", &Application::triangles);
    set.add("texture_switches", &Application::switches);
    set.add("fps", &Application::frames_per_second);
    set.add("stall_log_size", &Application::stall_log_size);
    set.add("stall_log_message", &Application::stall_log_message);
    set.add("stall_log_age", &Application::stall_log_age);
    set.add("clean", &Application::clean);
}
