#include <vector>

#include "animation/state_machine_instance.h"
#include "game/units/mover.h"
#include "game/units/unit.h"
#include "online/stats_block.h"
#include "physics/physic.h"
#include "render/material.h"
#include "script/libraries/script_vector.h"
#include "script/libraries/timer.h"
#include "script/member_binding.h"
#include "script/variant_param.h"
#include "xml/xml_node.h"

namespace kvr {

namespace {

std::vector<Unit::MemberAdder>& member_adders() {
    static std::vector<Unit::MemberAdder> adders;
    return adders;
}

}  // namespace

void Unit::add_member_adder(MemberAdder adder) { member_adders().push_back(adder); }

// The members every unit shares, in the order scripts list them; the type
// tables (one per unit type) start from this one. The adders replace the
// members they answer in place.
void Unit::register_members(script::MemberSet& set) {
    set.add("play", &Unit::play);
    set.add("play_at", &Unit::play_at);
    set.add("is_playing", &Unit::is_playing);
    set.add("is_playing_id", &Unit::is_playing_id);
    set.add("set_control", &Unit::set_control);
    set.add("set_control_for_new", &Unit::set_control_for_new);
    set.add("set_control_id", &Unit::set_control_id);
    set.add("set_control_ramp", &Unit::set_control_ramp);
    set.add("set_control_ramp_id", &Unit::set_control_ramp_id);
    set.add("set_ambient", &Unit::set_ambient);
    set.add("stop", &Unit::stop);
    set.add("stop_id", &Unit::stop_id);
    set.add("stop_all", &Unit::stop_all);
    set.add("release_animation", &Unit::release_animation);
    set.add("set_animations_enabled", &Unit::set_animations_enabled);
    set.add("set_animatable_enabled", &Unit::set_animatable_enabled);
    set.add("set_sweeper_active", &Unit::set_sweeper_active);
    set.add("add_collision_from", &Unit::add_collision_from);
    set.add("remove_collision_from", &Unit::remove_collision_from);
    set.add("reset_collision_from", &Unit::reset_collision_from);
    set.add("set_body_collision_callback", &Unit::set_body_collision_callback);
    set.add("set_water_collision_callback", &Unit::set_water_collision_callback);
    set.add("set_body_activation_callback", &Unit::set_body_activation_callback);
    set.add("clear_body_activation_callbacks", &Unit::clear_body_activation_callbacks);
    set.add("add_body_activation_callback", &Unit::add_body_activation_callback);
    set.add("remove_body_activation_callback", &Unit::remove_body_activation_callback);
    set.add("can_activate_mover", &Unit::can_activate_mover);
    set.add("activate_mover", &Unit::activate_mover);
    set.add("kill_mover", &Unit::kill_mover);
    set.add("mover", &Unit::mover);
    set.add("mover_by_name", &Unit::mover_by_name);
    set.add("slot", &Unit::slot, &Unit::set_slot);
    set.add("in_slot", &Unit::answered_by_world);
    set.add("rumble", &Unit::rumble);
    set.add("set_rumble_enabled", &Unit::set_rumble_enabled);
    set.add("rumble_enabled", &Unit::rumble_enabled);
    set.add("editor_id", &Unit::editor_id);
    set.add("set_editor_id", &Unit::set_editor_id);
    set.add("deactivate", &Unit::deactivate);
    set.add("activate", &Unit::activate);
    set.add("active", &Unit::active);
    set.add("type", &Unit::type);
    set.add("name", &Unit::name);
    set.add("script_data", &Unit::script_data);
    set.add("find_statsblock", &Unit::find_statsblock);
    set.add("statsblock", &Unit::statsblock);
    set.add("author", &Unit::author);
    set.add("last_export_source", &Unit::last_export_source);
    set.add("geometry_memory_use", &Unit::geometry_memory_use);
    set.add("nr_models", &Unit::nr_models);
    set.add("is_model_instance", &Unit::is_model_instance);
    set.add("is_visible", &Unit::is_model_visible);
    set.add("model_name", &Unit::model_name);
    set.add("vertex_count", &Unit::vertex_count);
    set.add("triangle_count", &Unit::triangle_count);
    set.add("atom_count", &Unit::atom_count);
    set.add("index_list", &Unit::index_list);
    set.add("torvan_filename", &Unit::torvan_filename);
    set.add("material_filename", &Unit::material_filename);
    set.add("used_texture_names", &Unit::used_texture_names);
    set.add("used_texture_categories", &Unit::used_texture_categories);
    set.add("used_texture_checker", &Unit::used_texture_checker);
    set.add("used_texture_memory_sizes", &Unit::used_texture_memory_sizes);
    set.add("used_texture_atlases", &Unit::used_texture_atlases);
    set.add("unit_test", &Unit::unit_test);
    set.add("radius", &Unit::radius, &Unit::set_radius);
    set.add("set_driving", &Unit::set_driving);
    set.add("move", &Unit::move);
    set.add("warp_to", &Unit::warp_to);
    set.add("warp_to_floor", &Unit::warp_to_floor);
    set.add("rotate_with", &Unit::rotate_with);
    set.add("set_rotation", &Unit::set_rotation);
    set.add("set_position", &Unit::set_position);
    set.add("position", &Unit::world_position);
    set.add("rotation", &Unit::world_rotation);
    set.add("airborn", &Unit::airborn);
    set.add("push", &Unit::push);
    set.add("push_sphere", &Unit::push_sphere);
    set.add("push_at", &Unit::push_at);
    set.add("push_rnd", &Unit::push_rnd);
    set.add("push_cone", &Unit::push_cone);
    set.add("num_bodies", &Unit::num_bodies);
    set.add("body", &Unit::body);
    set.add("body_by_index", &Unit::body_by_index);
    set.add("get_body_index", &Unit::get_body_index);
    set.add("num_phantoms", &Unit::num_phantoms);
    set.add("phantom", &Unit::phantom);
    set.add("phantom_by_index", &Unit::phantom_by_index);
    set.add("get_phantom_index", &Unit::get_phantom_index);
    set.add("find_bodies_in_sphere", &Unit::answered_by_world);
    set.add("set_velocity", &Unit::set_velocity);
    set.add("add_velocity", &Unit::add_velocity);
    set.add("velocity", &Unit::velocity);
    set.add("gravity", &Unit::gravity, &Unit::set_gravity);
    set.add("switch_body_on", &Unit::switch_body_on);
    set.add("switch_body_on_with_no_velocity", &Unit::switch_body_on_with_no_velocity);
    set.add("switch_body_off", &Unit::switch_body_off);
    set.add("enable_constraint", &Unit::enable_constraint);
    set.add("disable_constraint", &Unit::disable_constraint);
    set.add("configure_constraint", &Unit::configure_constraint);
    set.add("remove_constraint", &Unit::remove_constraint);
    set.add("has_constraint", &Unit::has_constraint);
    set.add("is_constraint_enabled", &Unit::is_constraint_enabled);
    set.add("make_limited_hinge", &Unit::make_limited_hinge);
    set.add("link", &Unit::link);
    set.add("link2", &Unit::link);
    set.add("unlink", &Unit::unlink);
    set.add("get_object", &Unit::get_object);
    set.add("get_objects", &Unit::get_objects);
    set.add("get_objects_by_type", &Unit::get_objects_by_type);
    set.add("effect_surface", &Unit::answered_by_world);
    set.add("water_surface", &Unit::water_surface);
    set.add("material", &Unit::material);
    set.add("disable_rendering_permanent", &Unit::disable_rendering_permanent);
    set.add("separate", &Unit::separate, &Unit::set_separate);
    set.add("separate_distance", &Unit::separate_distance, &Unit::set_separate_distance);
    set.add("anim_play", &Unit::anim_play);
    set.add("anim_play_to", &Unit::anim_play_to);
    set.add("anim_set_time", &Unit::anim_set_time);
    set.add("anim_time", &Unit::anim_time);
    set.add("anim_stop", &Unit::anim_stop);
    set.add("anim_is_playing", &Unit::anim_is_playing);
    set.add("anim_is_playing_to", &Unit::anim_is_playing_to);
    set.add("anim_playing_to", &Unit::anim_playing_to);
    set.add("anim_playing_speed", &Unit::anim_playing_speed);
    set.add("anim_length", &Unit::anim_length);
    set.add("anim_groups", &Unit::anim_groups);
    set.add("enabled", &Unit::enabled, &Unit::set_enabled);
    set.add("visible", &Unit::visible, &Unit::set_visible);
    set.add("set_object_visibility", &Unit::set_object_visibility);
    set.add("visibility", &Unit::visibility);
    set.add("set_visibility", &Unit::set_visibility);
    set.add("activate_graphic_group", &Unit::activate_graphic_group);
    set.add("play_state", &Unit::play_state);
    set.add("play_redirect", &Unit::play_redirect);
    set.add("anim_state_machine", &Unit::anim_state_machine);
    set.add("raycast", &Unit::answered_by_world);
    set.add("ballistic_raycast", &Unit::answered_by_world);
    set.add("find_units", &Unit::answered_by_world);
    set.add("find_bodies", &Unit::answered_by_world);
    set.add("find_units_quick", &Unit::answered_by_world);
    set.add("water_depth", &Unit::water_depth);
    set.add("water_velocity", &Unit::water_velocity);
    set.add("in_water_surface", &Unit::in_water_surface);
    set.add("timer", &Unit::timer);
    set.add("set_timer", &Unit::set_timer);
    set.add("animation_timer", &Unit::animation_timer);
    set.add("set_animation_timer", &Unit::set_animation_timer);
    set.add("vehicle", &Unit::vehicle);
    set.add("bounding_sphere_radius", &Unit::bounding_sphere_radius);
    set.add("mass_unit_data", &Unit::mass_unit_data, &Unit::set_mass_unit_data);
    set.add("debug_callback", &Unit::debug_callback);
    set.add("decal_surface", &Unit::decal_surface);
    set.add("update_render_templates", &Unit::update_render_templates);
    set.add("network_sync", &Unit::network_sync);
    set.add("set_animation_lod", &Unit::set_animation_lod);
    set.add("occluded", &Unit::occluded);
    set.add("occlusion_time", &Unit::occlusion_time);
    for (MemberAdder adder : member_adders()) adder(set);
}

}  // namespace kvr
