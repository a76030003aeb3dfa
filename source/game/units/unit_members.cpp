#include <vector>

#include "animation/state_machine_instance.h"
#include "game/units/movers/mover.h"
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
    set.add({"play",
             "(cue, keyword...) plays the sound cue at its source object, choosing by the keywords; the play "
             "id, 0 when no bank has the cue"},
            &Unit::play);
    set.add({"play_at",
             "(cue, object, keyword...) plays the sound cue at the named object of the unit; the play id, 0 "
             "when nothing plays"},
            &Unit::play_at);
    set.add({"is_playing", "(cue) whether the cue plays on the unit"}, &Unit::is_playing);
    set.add({"is_playing_id", "(id) whether the play id plays"}, &Unit::is_playing_id);
    set.add({"set_control",
             "(cue, control, value) sets a control (\"gain\" in decibels, \"pitch\" in semitones...) of "
             "every instance of the cue on the unit"},
            &Unit::set_control);
    set.add({"set_control_for_new",
             "(cue, control, value) sets the control for instances of the cue started later"},
            &Unit::set_control_for_new);
    set.add({"set_control_id", "(id, control, value) sets a control of the play id"}, &Unit::set_control_id);
    set.add({"set_control_ramp",
             "(cue, control, from, to, seconds) moves a control of the cue's instances from `from` to `to` "
             "over the seconds"},
            &Unit::set_control_ramp);
    set.add({"set_control_ramp_id",
             "(id, control, from, to, seconds) moves a control of the play id from `from` to `to` over the "
             "seconds"},
            &Unit::set_control_ramp_id);
    set.add({"set_ambient", "(cue, ambient) whether the cue plays by itself while the listener is near"},
            &Unit::set_ambient);
    set.add({"stop", "(cue) stops every instance of the cue on the unit"}, &Unit::stop);
    set.add({"stop_id", "(id) stops the play id"}, &Unit::stop_id);
    set.add({"stop_all", "stops every sound of the unit"}, &Unit::stop_all);
    set.add({"release_animation",
             "makes every body dynamic and hands it to physics; scripts alone move the unit after"},
            &Unit::release_animation);
    set.add({"set_animations_enabled", "(enabled) whether its scene model's animations run"},
            &Unit::set_animations_enabled);
    set.add({"set_animatable_enabled", "(object, enabled) whether the named object's animation runs"},
            &Unit::set_animatable_enabled);
    set.add({"set_sweeper_active", "(group, active) switches the scene model's motion sweeps of the group"},
            &Unit::set_sweeper_active);
    set.add({"add_collision_from",
             "(object, [min_speed], [repeat_time], [function], [slot...]) calls function(unit, body_name, "
             "other_unit, other_body, position, normal, velocity) after physics for contacts of the named "
             "collision object's body at min_speed (cm/s) or more, again after repeat_time seconds, with "
             "units in the slots"},
            &Unit::add_collision_from);
    set.add({"remove_collision_from", "(object) stops `add_collision_from` for the named collision object"},
            &Unit::remove_collision_from);
    set.add({"reset_collision_from", "(object) forgets the contacts counted for the named collision object"},
            &Unit::reset_collision_from);
    set.add({"set_body_collision_callback",
             "(function) calls function(tag, unit, body, other_unit, other_body, position, normal, velocity) "
             "when a body with a collision script tag hits something"},
            &Unit::set_body_collision_callback);
    set.add({"set_water_collision_callback",
             "(function) calls function(tag, unit, body, surface, entering, point, water_vector, velocity) "
             "when a body with a water script tag enters or leaves water"},
            &Unit::set_water_collision_callback);
    set.add({"set_body_activation_callback",
             "(function) the one function called as function(tag, unit, body, activated) when a body wakes "
             "or falls asleep"},
            &Unit::set_body_activation_callback);
    set.add({"clear_body_activation_callbacks", "removes every body activation function"},
            &Unit::clear_body_activation_callbacks);
    set.add({"add_body_activation_callback",
             "(function) adds a function called as function(tag, unit, body, activated) when a body wakes or "
             "falls asleep"},
            &Unit::add_body_activation_callback);
    set.add({"remove_body_activation_callback", "(function) removes that body activation function"},
            &Unit::remove_body_activation_callback);
    set.add({"can_activate_mover",
             "(mover, max_distance) where the named mover would stand when it can take the unit over within "
             "max_distance (cm); void when it cannot"},
            &Unit::can_activate_mover);
    set.add({"activate_mover",
             "(mover, velocity) the named mover takes the unit over (starting at the velocity when none was "
             "active)"},
            &Unit::activate_mover);
    set.add({"kill_mover", "no mover moves the unit"}, &Unit::kill_mover);
    set.add({"mover", "the active mover; void when none"}, &Unit::mover);
    set.add({"mover_by_name", "(name) the mover of that name; void when none"}, &Unit::mover_by_name);
    set.add({"slot", "its slot in the unit manager; assigning moves it"}, &Unit::slot, &Unit::set_slot);
    set.add("in_slot", &Unit::answered_by_world);
    set.add({"rumble",
             "(side, amplitude, seconds) rumbles the controllers of its controller extensions (side 1 left, "
             "2 right, 3 both; amplitude 0-1)"},
            &Unit::rumble);
    set.add({"set_rumble_enabled", "(enabled) whether it may rumble"}, &Unit::set_rumble_enabled);
    set.add({"rumble_enabled", "whether it may rumble"}, &Unit::rumble_enabled);
    set.add({"editor_id", "its id in the level (-1: none), by which saves and the network know it"},
            &Unit::editor_id);
    set.add({"set_editor_id", "(id) its id in the level (-1: none)"}, &Unit::set_editor_id);
    set.add({"deactivate", "marks it inactive (scripts read the mark)"}, &Unit::deactivate);
    set.add({"activate", "marks it active"}, &Unit::activate);
    set.add({"active", "whether it is marked active"}, &Unit::active);
    set.add({"type",
             "its unit type's `type` attribute, a category such as \"prop\"; empty when the type gives none "
             "(`name` answers the type's name)"},
            &Unit::type);
    set.add({"name", "its unit type's name (\"barrel\"), as `World.spawn_unit` took it"}, &Unit::name);
    set.add({"script_data", "the \"script_data\" XML of its type; void without one"}, &Unit::script_data);
    set.add({"find_statsblock", "(name) the index of its stats block of that name; -1 when none"},
            &Unit::find_statsblock);
    set.add({"statsblock", "(index) its stats block at the index; void outside them"}, &Unit::statsblock);
    set.add({"author", "the author stored with its model; empty without one"}, &Unit::author);
    set.add({"last_export_source", "the file its model was last exported from; empty without a model"},
            &Unit::last_export_source);
    set.add({"geometry_memory_use", "the bytes of its models' geometry"}, &Unit::geometry_memory_use);
    set.add({"nr_models", "the number of its models"}, &Unit::nr_models);
    set.add({"is_model_instance", "(model) whether the model (an index) is drawn through the atom batcher"},
            &Unit::is_model_instance);
    set.add({"is_visible", "(model) whether the model (an index) is shown"}, &Unit::is_model_visible);
    set.add({"model_name", "(model) the model's name; empty outside them"}, &Unit::model_name);
    set.add({"vertex_count", "(model) the model's vertices; 0 outside them"}, &Unit::vertex_count);
    set.add({"triangle_count", "(model) the model's triangles; 0 outside them"}, &Unit::triangle_count);
    set.add({"atom_count", "(model) the model's render atoms; 0 outside them"}, &Unit::atom_count);
    set.add({"index_list", "(model) a vector of the indices of the model's first render atom"},
            &Unit::index_list);
    set.add({"torvan_filename", "the model file it was made from"}, &Unit::torvan_filename);
    set.add({"material_filename", "the material file of its model"}, &Unit::material_filename);
    set.add({"used_texture_names", "a vector of the names of the textures its models use"},
            &Unit::used_texture_names);
    set.add({"used_texture_categories", "a vector of the categories of the textures its models use"},
            &Unit::used_texture_categories);
    set.add({"used_texture_checker", "a vector of whether each used texture stands in for a missing image"},
            &Unit::used_texture_checker);
    set.add({"used_texture_memory_sizes", "a vector of the bytes of each used texture"},
            &Unit::used_texture_memory_sizes);
    set.add({"used_texture_atlases", "a vector of each used texture's atlas page (empty when none)"},
            &Unit::used_texture_atlases);
    set.add({"unit_test", "nothing (kept for old scripts)"}, &Unit::unit_test);
    set.add({"radius", "a radius stored for scripts, in centimetres"}, &Unit::radius, &Unit::set_radius);
    set.add({"set_driving", "(mode) what places it: \"animation\", \"script\" or \"orientation_object\""},
            &Unit::set_driving);
    set.add(
        {"move",
         "(offset) moves it by the offset (a unit its animator or mover places: at the next frame update)"},
        &Unit::move);
    set.add({"warp_to", "(rotation, position) places it at the next frame update, its mover with it"},
            &Unit::warp_to);
    set.add({"warp_to_floor", "(rotation, position) as `warp_to`, onto the floor below the position"},
            &Unit::warp_to_floor);
    set.add({"rotate_with",
             "(rotation) turns it by the rotation (a unit its animator or mover places: at the next frame "
             "update)"},
            &Unit::rotate_with);
    set.add({"set_rotation",
             "(rotation) turns it to the world rotation (a unit its animator or mover places: at the next "
             "frame update)"},
            &Unit::set_rotation);
    set.add({"set_position",
             "(position) moves it to the world position (a unit its animator or mover places: at the next "
             "frame update)"},
            &Unit::set_position);
    set.add({"position", "its world position"}, &Unit::world_position);
    set.add({"rotation", "its world rotation"}, &Unit::world_rotation);
    set.add({"airborn", "how many frames its mover has been off the ground"}, &Unit::airborn);
    set.add({"push",
             "(mass, velocity) the hit of a mass (kg) moving at the velocity (cm/s) on its mover, bodies and "
             "linked units"},
            &Unit::push);
    set.add({"push_sphere",
             "(mass, speed, centre, radius) pushes its mover and the bodies within the sphere away from the "
             "centre, as a mass (kg) at the speed (cm/s)"},
            &Unit::push_sphere);
    set.add({"push_at",
             "(mass, velocity, position) the hit of a mass (kg) moving at the velocity (cm/s) at the world "
             "position"},
            &Unit::push_at);
    set.add({"push_rnd",
             "(mass, speed) pushes its mover and bodies in random directions, as a mass (kg) at the speed "
             "(cm/s)"},
            &Unit::push_rnd);
    set.add({"push_cone",
             "(mass, velocity, angle) pushes its bodies in random directions within the angle (degrees) "
             "about the velocity (cm/s)"},
            &Unit::push_cone);
    set.add({"num_bodies", "the number of its bodies"}, &Unit::num_bodies);
    set.add({"body", "(name) its body of that name; void when none"}, &Unit::body);
    set.add({"body_by_index", "(index) its body at the index; void outside them"}, &Unit::body_by_index);
    set.add({"get_body_index", "(name) the index of its body of that name; -1 when none"},
            &Unit::get_body_index);
    set.add({"num_phantoms", "the number of its phantoms"}, &Unit::num_phantoms);
    set.add({"phantom", "(name) its phantom of that name; void, with a warning, when none"}, &Unit::phantom);
    set.add({"phantom_by_index", "(index) its phantom at the index; void outside them"},
            &Unit::phantom_by_index);
    set.add({"get_phantom_index", "(name) the index of its phantom of that name; -1 when none"},
            &Unit::get_phantom_index);
    set.add("find_bodies_in_sphere", &Unit::answered_by_world);
    set.add({"set_velocity", "(velocity) its active mover's velocity, in cm per second"},
            &Unit::set_velocity);
    set.add({"add_velocity", "(velocity) adds to its active mover's velocity, in cm per second"},
            &Unit::add_velocity);
    set.add({"velocity", "its active mover's velocity, else its first body's, in cm per second"},
            &Unit::velocity);
    set.add({"gravity", "its active mover's gravity, in cm per second squared"}, &Unit::gravity,
            &Unit::set_gravity);
    set.add({"switch_body_on",
             "(body) puts the named body in the physics world, with its object's last velocity"},
            &Unit::switch_body_on);
    set.add({"switch_body_on_with_no_velocity", "(body) puts the named body in the physics world at rest"},
            &Unit::switch_body_on_with_no_velocity);
    set.add({"switch_body_off", "(body) takes the named body out of the physics world"},
            &Unit::switch_body_off);
    set.add({"enable_constraint", "(name) switches its named constraint on"}, &Unit::enable_constraint);
    set.add({"disable_constraint", "(name) switches its named constraint off"}, &Unit::disable_constraint);
    set.add({"configure_constraint", "(name, key, value) sets a setting of its named constraint"},
            &Unit::configure_constraint);
    set.add({"remove_constraint", "(name) removes its named constraint"}, &Unit::remove_constraint);
    set.add({"has_constraint", "(name) whether it has the named constraint"}, &Unit::has_constraint);
    set.add({"is_constraint_enabled", "(name) whether its named constraint is on"},
            &Unit::is_constraint_enabled);
    set.add({"make_limited_hinge",
             "(name, body_a, body_b, pivot, axis, min_angle, max_angle, friction) adds a hinge between two "
             "bodies in world space, its angles in degrees"},
            &Unit::make_limited_hinge);
    set.add({"link",
             "([object], child, [child_object], [relink]) links the child unit to this one: as it stands; "
             "with an object of this unit, at that object; with a child object too, snapping it onto the "
             "object; false when refused"},
            &Unit::link);
    set.add({"link2", "as `link`"}, &Unit::link);
    set.add({"unlink", "called on a linked child: leaves its parent where it stands"}, &Unit::unlink);
    set.add({"get_object", "(name) its scene object of that name; void when none"}, &Unit::get_object);
    set.add(
        {"get_objects", "(pattern) a vector of its objects named so (a trailing \"*\": by prefix), by name"},
        &Unit::get_objects);
    set.add({"get_objects_by_type",
             "(type) a vector of its \"model\", \"light\", \"camera\", \"object3d\" or \"material\" objects"},
            &Unit::get_objects_by_type);
    set.add("effect_surface", &Unit::answered_by_world);
    set.add({"water_surface", "(name) the water surface of its scene model of that name; void when none"},
            &Unit::water_surface);
    set.add({"material", "(name) its first material of that name; void when none"}, &Unit::material);
    set.add({"disable_rendering_permanent", "hides it for good"}, &Unit::disable_rendering_permanent);
    set.add({"separate",
             "whether the unit manager keeps it apart from other units (while it has an active mover and no "
             "link parent)"},
            &Unit::separate, &Unit::set_separate);
    set.add(
        {"separate_distance",
         "its radius in the unit manager's separation, in centimetres: two units are kept the sum of theirs "
         "apart"},
        &Unit::separate_distance, &Unit::set_separate_distance);
    set.add({"anim_play", "(name, [speed]) plays its object animation of that name (speed 1: as made)"},
            &Unit::anim_play);
    set.add({"anim_play_to", "(name, [time], [speed]) plays the object animation until the time, in seconds"},
            &Unit::anim_play_to);
    set.add({"anim_set_time", "(name, [time]) moves the object animation to the time, in seconds"},
            &Unit::anim_set_time);
    set.add({"anim_time", "(name) the object animation's time, in seconds"}, &Unit::anim_time);
    set.add({"anim_stop", "(name) stops the object animation"}, &Unit::anim_stop);
    set.add({"anim_is_playing", "(name) whether the object animation plays"}, &Unit::anim_is_playing);
    set.add({"anim_is_playing_to", "(name) whether the object animation plays towards an end time"},
            &Unit::anim_is_playing_to);
    set.add({"anim_playing_to", "(name) the time the object animation plays to, in seconds"},
            &Unit::anim_playing_to);
    set.add({"anim_playing_speed", "(name) the object animation's speed"}, &Unit::anim_playing_speed);
    set.add({"anim_length", "(name) the object animation's length, in seconds"}, &Unit::anim_length);
    set.add({"anim_groups", "a vector of its object animations' names"}, &Unit::anim_groups);
    set.add(
        {"enabled",
         "whether it takes part in the game (updated while it has work, its bodies in the physics world); "
         "assigning switches it and its bodies"},
        &Unit::enabled, &Unit::set_enabled);
    set.add({"visible", "whether it is drawn"}, &Unit::visible, &Unit::set_visible);
    set.add({"set_object_visibility", "(object, visible) shows or hides the named object"},
            &Unit::set_object_visibility);
    set.add({"visibility", "(group) whether the visibility group is shown"}, &Unit::visibility);
    set.add({"set_visibility", "(group, visible) shows or hides the visibility group"},
            &Unit::set_visibility);
    set.add({"activate_graphic_group", "(group) shows the graphic group, hiding the others of its set"},
            &Unit::activate_graphic_group);
    set.add({"play_state",
             "(state) plays the state of its animation state machine; the state entered, empty when none"},
            &Unit::play_state);
    set.add({"play_redirect", "(name) plays what its playing states redirect the name to; the state entered"},
            &Unit::play_redirect);
    set.add({"anim_state_machine", "its animation state machine; void when none"}, &Unit::anim_state_machine);
    set.add("raycast", &Unit::answered_by_world);
    set.add("ballistic_raycast", &Unit::answered_by_world);
    set.add("find_units", &Unit::answered_by_world);
    set.add("find_bodies", &Unit::answered_by_world);
    set.add("find_units_quick", &Unit::answered_by_world);
    set.add({"water_depth", "how deep its mover's capsule is in water, 0-1"}, &Unit::water_depth);
    set.add({"water_velocity", "the velocity of the water it is in, in cm per second"},
            &Unit::water_velocity);
    set.add({"in_water_surface", "the water surface it was last found in; void when none"},
            &Unit::in_water_surface);
    set.add({"timer", "the timer it runs on"}, &Unit::timer);
    set.add({"set_timer", "(timer) the timer it, its model and its linked units run on"}, &Unit::set_timer);
    set.add({"animation_timer", "the timer its animations run on"}, &Unit::animation_timer);
    set.add(
        {"set_animation_timer", "(timer) the timer its, its model's and its linked units' animations run on"},
        &Unit::set_animation_timer);
    set.add({"vehicle", "its vehicle; void when it is none"}, &Unit::vehicle);
    set.add({"bounding_sphere_radius", "the radius of its model's bounding sphere, in centimetres"},
            &Unit::bounding_sphere_radius);
    set.add({"mass_unit_data", "a value kept for the mass units"}, &Unit::mass_unit_data,
            &Unit::set_mass_unit_data);
    set.add({"debug_callback", "nothing (kept for old scripts)"}, &Unit::debug_callback);
    set.add({"decal_surface", "its scene model's first decal surface; void when none"}, &Unit::decal_surface);
    set.add({"update_render_templates", "chooses its models' render templates again"},
            &Unit::update_render_templates);
    set.add({"network_sync",
             "how the network copies it: \"none\", \"spawn\", \"bodies\", \"client\" or \"husk\""},
            &Unit::network_sync);
    set.add(
        {"set_animation_lod",
         "(period, near, margin, far) out of the last view (off screen by more than margin cm unless within "
         "near, or beyond far) or hidden by the world's occluders, its animation updates once every period "
         "frames (period must be 1 or more)"},
        &Unit::set_animation_lod);
    set.add({"occluded", "whether the world's occluders hide it this frame"}, &Unit::occluded);
    set.add({"occlusion_time", "the seconds the occluders have hidden it"}, &Unit::occlusion_time);
    for (MemberAdder adder : member_adders()) adder(set);
}

}  // namespace kvr
