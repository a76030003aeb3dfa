// The script members of scenes and underlays, in the order scripts list
// them. "load" and "unload" reach the object's own class's override.
#include <string_view>
#include <vector>

#include "render/material.h"
#include "render/material_manager.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene_manager.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"
#include "script/script_warning.h"

void SceneManager::register_members(kvr::script::MemberSet& set) {
    set.add({"load",
             "(file) unloads the scene, then loads the scene XML file and the object files it names (asked "
             "during the scene's update or drawing: at its end)"},
            &SceneManager::script_load);
    set.add({"unload",
             "deletes the scene's objects, cameras and lights and empties it (asked during the scene's "
             "update or drawing: at its end)"},
            &SceneManager::script_unload);
    set.add({"save_ambient_cubes",
             "(lights, file) writes the ambient-cube lights of the vector (positions, ranges and side "
             "colours) to the file"},
            &SceneManager::save_ambient_cubes);
    set.add({"load_ambient_cubes",
             "(file, [offset]) makes the ambient-cube lights of a file written by `save_ambient_cubes`, "
             "moved by the offset"},
            &SceneManager::load_ambient_cubes);
    set.add(
        {"get_object",
         "(name) the scene's object of that name; void when there is none, in silence: scripts ask with it "
         "whether the scene has one"},
        &SceneManager::get_object);
    set.add({"play", "(group, speed) plays the animation group at the speed (1: normal speed)"},
            &SceneManager::play);
    set.add(
        {"play_to",
         "(group, end_time, unused) plays the animation group until its clock reaches end_time, in seconds"},
        &SceneManager::play_to);
    set.add({"stop", "(group) stops the animation group"}, &SceneManager::stop);
    set.add({"set_time", "(group, seconds) moves the animation group's clock"}, &SceneManager::set_time);
    set.add({"time", "(group) the animation group's time, in seconds; 0 for an unknown group"},
            &SceneManager::time);
    set.add({"length", "(group) the animation group's length, in seconds; 0 for an unknown group"},
            &SceneManager::length);
    set.add({"has_animation", "(group) whether the group has animations"}, &SceneManager::has_animation);
    set.add({"is_playing", "(group) whether the animation group plays"}, &SceneManager::is_playing);
    set.add({"gui", "the scene's GUI root; void when the scene has none"}, &SceneManager::gui_member);
    set.add({"clear_texture_set", "nothing (texture sets have no effect)"}, &SceneManager::clear_texture_set);
    set.add({"set_texture_set", "(name) nothing (texture sets have no effect)"},
            &SceneManager::set_texture_set);
    set.add({"scene", "the scene itself"}, &SceneManager::scene);
    set.add({"create_camera", "a new camera at the origin, owned by the scene"},
            &SceneManager::create_camera);
    set.add({"create_light",
             "([type], [texture]) a new light owned by the scene, of the type (\"omni\", \"spot\", ...) with "
             "the projection texture"},
            &SceneManager::create_light_member, kvr::script::Arity{0, 2});
    set.add({"delete_camera", "(camera) deletes a camera the scene made; others are left alone"},
            &SceneManager::delete_camera);
    set.add({"delete_light", "(light) deletes a light the scene made; others are left alone"},
            &SceneManager::delete_light);
    set.add({"freeze", "(object) updates the object once and stops animating it"}, &SceneManager::freeze);
    set.add({"material", "(name) the scene's material of that name; void when there is none"},
            &SceneManager::script_material);
    set.add({"ambient", "the scene's ambient colour, components 0-1"}, &SceneManager::ambient,
            &SceneManager::set_ambient);
    set.add({"set_global_shadow_caster", "(light) the light whose shadows the scene draws"},
            &SceneManager::set_global_shadow_caster);
    set.add({"global_shadow_caster", "the light whose shadows the scene draws; void when none"},
            &SceneManager::global_shadow_caster);
    set.add({"lock_models",
             "(name, models, depth_only, near, far) merges the vector's static models into a few large ones "
             "under the name, drawn between view depths near and far (-1: no bound), depth only if asked"},
            &SceneManager::lock_models);
    set.add({"unlock_models", "(name) shows the models of the named lock again and ends it"},
            &SceneManager::unlock_models);
    set.add({"set_lock_enable",
             "(name, enabled) hands the named lock's merged models to the graphics device, or hides them"},
            &SceneManager::set_lock_enable);
    set.add({"make_camera", "as `create_camera`"}, &SceneManager::create_camera);
    set.add({"make_light", "([type], [texture]) as `create_light`"}, &SceneManager::create_light_member,
            kvr::script::Arity{0, 2});
}

kvr::Material* SceneManager::script_material(idstring name) const {
    if (kvr::Material* found = material(name)) return found;
    kvr::script::say_not_found("SceneManager", "material", "material", name.text(), "the scene",
                               material_manager_->material_names());
    return nullptr;
}

kvr::script::ScriptValue SceneManager::create_light_member(const kvr::script::ArgumentList& args) {
    return kvr::script::ScriptValue::from_object(create_light(args));
}

kvr::script::ScriptValue SceneManager::gui_member() {
    // The GUI is no object of the model: whether it is script-visible is its class's own.
    auto* root = dynamic_cast<kvr::script::LibraryHelper*>(gui_.get());
    return root != nullptr ? kvr::script::ScriptValue::from_object(root) : kvr::script::ScriptValue();
}

void Underlay::register_members(kvr::script::MemberSet& set) {
    SceneManager::register_members(set);
    set.add(
        {"set_reference_camera",
         "(camera) the camera the underlay draws through, following the world camera's rotation and height"},
        &Underlay::set_reference_camera);
}
